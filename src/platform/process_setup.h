// What the process settles before it opens any file.
#ifndef ZKRUPDATE_PLATFORM_PROCESS_SETUP_H_
#define ZKRUPDATE_PLATFORM_PROCESS_SETUP_H_

// Puts the null device on each standard stream that the program was started
// without, so that no file the program opens later becomes one: a text
// meant for the console would go into it.
void reserveStandardStreams();

// A reader that went away, or a file-size limit, makes the write fail with
// a reason instead of ending the process unannounced (POSIX: SIGPIPE and
// SIGXFSZ are ignored; nothing to do on Windows).
void ignoreWriteSignals();

#endif  // ZKRUPDATE_PLATFORM_PROCESS_SETUP_H_
