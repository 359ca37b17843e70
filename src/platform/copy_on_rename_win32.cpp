#include "platform/file_system.h"

// No Windows drive copies a file to rename it in its folder.
bool renameCopiesFile(const std::string&) { return false; }
