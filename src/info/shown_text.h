// Text that zkrinfo shows on a terminal. A file name may hold any byte but
// '/' and NUL; an escape sequence in one must not drive the terminal, nor a
// line end split a report line in two.
#ifndef ZKRUPDATE_INFO_SHOWN_TEXT_H_
#define ZKRUPDATE_INFO_SHOWN_TEXT_H_

#include <string>

// `text` with each control byte written out: "\n", "\r", "\t", else "\x1b"
// and the like. Other bytes, UTF-8 included, stay as they are.
std::string shownText(const std::string& text);

#endif  // ZKRUPDATE_INFO_SHOWN_TEXT_H_
