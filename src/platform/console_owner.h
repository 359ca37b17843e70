// Whether the program's console window was opened for it alone, as when
// Explorer starts it for a dropped file or a double-click, so that the
// window closes the moment the program ends.
#ifndef ZKRUPDATE_PLATFORM_CONSOLE_OWNER_H_
#define ZKRUPDATE_PLATFORM_CONSOLE_OWNER_H_

bool ownsConsole();

#endif  // ZKRUPDATE_PLATFORM_CONSOLE_OWNER_H_
