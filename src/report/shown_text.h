// How korvex shows a text it did not write itself, above all a path: a
// file name may hold any byte but "/" and NUL, and one that holds a newline,
// a terminal's escape sequence or a character that turns the direction of
// the text must not forge a line of output or drive the terminal. Such a
// text is shown quoted, with C escapes; every other text is shown byte for
// byte, so the output of an ordinary collection does not change.
#ifndef KORVEX_REPORT_SHOWN_TEXT_H
#define KORVEX_REPORT_SHOWN_TEXT_H

#include <string>
#include <string_view>

namespace korvex {

// Whether `text` is shown escaped: it holds a byte or character to escape
// (below), or it begins with a double quote, the mark of an escaped text,
// so that no text shown as it is reads as the escaped form of another.
//
// Escaped are the C0 controls (0x00 to 0x1F) and DEL (0x7F); a byte from
// 0x80 to 0x9F that is no part of a valid UTF-8 character (a C1 control to
// a terminal that reads bytes); and the characters a terminal that reads
// UTF-8 obeys: the C1 controls U+0080 to U+009F and the bidirectional
// embeddings, overrides and isolates U+202A to U+202E and U+2066 to U+2069.
bool needs_escapes(std::string_view text);

// `text` itself when it needs no escapes. Otherwise the text between double
// quotes, with each byte to escape written as \a \b \t \n \v \f \r (0x07 to
// 0x0D) or \xhh (two lower-case hex digits; every byte of a character to
// escape), each backslash as \\ and each double quote as \", so that the
// escaped form reads back to one text only.
std::string shown_text(std::string_view text);

}  // namespace korvex

#endif  // KORVEX_REPORT_SHOWN_TEXT_H
