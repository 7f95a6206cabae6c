// How korvex shows a text it did not write itself, above all a path: a
// file name may hold any byte but "/" and NUL, and one that holds a newline
// or a terminal's escape sequence must not forge a line of output or drive
// the terminal. Such a text is shown with C escapes; every other text is
// shown byte for byte, so the output of an ordinary collection does not
// change.
#ifndef KORVEX_CHECKER_SHOWN_TEXT_H
#define KORVEX_CHECKER_SHOWN_TEXT_H

#include <string>
#include <string_view>

namespace korvex {

// A control byte is one of 0x00 to 0x1F, or DEL (0x7F).
bool has_control_bytes(std::string_view text);

// `text` itself when it holds no control byte. Otherwise each control byte
// becomes \a \b \t \n \v \f \r, or \xHH (two lower-case hex digits) for the
// others, and each backslash becomes \\, so that the escaped form reads
// back to one text only.
std::string shown_text(std::string_view text);

}  // namespace korvex

#endif  // KORVEX_CHECKER_SHOWN_TEXT_H
