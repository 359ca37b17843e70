/*
 * Returns the path as given, since no short names are resolved here.
 */
#include "platform/long_name.h"

std::string withLongFileName(const std::string& path) { return path; }
