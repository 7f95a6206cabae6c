// Well-formed UTF-8, stated once for every text korvex writes: --json
// replaces what is not, and shown names escape what a terminal obeys.
#ifndef KORVEX_REPORT_UTF8_H
#define KORVEX_REPORT_UTF8_H

#include <cstddef>
#include <string_view>

namespace korvex {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
// Overlong forms, surrogates and code points above U+10FFFF are not well
// formed.
size_t utf8_sequence(std::string_view text);

bool is_valid_utf8(std::string_view text);

}  // namespace korvex

#endif  // KORVEX_REPORT_UTF8_H
