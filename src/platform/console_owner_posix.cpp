#include "platform/console_owner.h"

// A terminal outlives the programs run in it.
bool ownsConsole() { return false; }
