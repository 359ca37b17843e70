// How a text that may hold names is shown to a person: on a terminal, in a
// console, on the page. A name may hold any byte but '/' and NUL (on
// Windows any character but a few); an escape sequence in one must not
// drive the terminal, a line end or carriage return must not forge a line,
// and two names must not look alike.
#ifndef ZKRUPDATE_PLATFORM_SHOWN_TEXT_H_
#define ZKRUPDATE_PLATFORM_SHOWN_TEXT_H_

#include <cstddef>
#include <string>

// `text` with what a screen would act on or hide written out: "\n", "\r",
// "\t", the other C0 controls and DEL as "\x1b" and the like, the C1
// controls as "\u009b" (a lone byte 0x9b, which is no UTF-8, as "\x9b"),
// each byte of a sequence that is not UTF-8 as "\xff", and the backslash
// that starts these as "\\" (on POSIX; on Windows it separates folders and
// no name holds one). Everything else, text in any script, stays as it is,
// so that a text without such characters is shown unchanged.
std::string shownText(const std::string& text);

// The length of the UTF-8 sequence that starts at text[at]: a well-formed
// one (*wellFormed true), or else the bytes that begin one and break off,
// at least one (the maximal subpart, which a decoder replaces by one
// U+FFFD).
size_t utf8SequenceAt(const std::string& text, size_t at, bool* wellFormed);

#endif  // ZKRUPDATE_PLATFORM_SHOWN_TEXT_H_
