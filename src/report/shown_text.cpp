#include "report/shown_text.h"

#include <cstddef>
#include <cstdint>

#include "report/utf8.h"

namespace korvex {

namespace {

constexpr char kQuote = '"';
constexpr uint32_t kDelete = 0x7F;

// The code point of the well-formed UTF-8 sequence of `length` bytes at the
// start of `text`.
uint32_t code_point_of(std::string_view text, size_t length) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (length == 1) return lead;
  uint32_t code_point = lead & (0x7Fu >> length);
  for (size_t i = 1; i < length; ++i) {
    code_point = (code_point << 6) | (static_cast<unsigned char>(text[i]) & 0x3Fu);
  }
  return code_point;
}

bool is_obeyed(uint32_t code_point) {
  return code_point < 0x20 || code_point == kDelete || (code_point >= 0x80 && code_point <= 0x9F) ||
         (code_point >= 0x202A && code_point <= 0x202E) ||
         (code_point >= 0x2066 && code_point <= 0x2069);
}

// The bytes at the start of `text` that form one unit, and whether a
// terminal obeys it: a well-formed character, or else a single byte, which
// a terminal that reads bytes obeys from 0x80 to 0x9F, its C1 controls.
size_t unit_of(std::string_view text, bool& obeyed) {
  const size_t length = utf8_sequence(text);
  if (length == 0) {
    const auto byte = static_cast<unsigned char>(text[0]);
    obeyed = byte >= 0x80 && byte <= 0x9F;
    return 1;
  }
  obeyed = is_obeyed(code_point_of(text, length));
  return length;
}

// The letters of C's escapes for the bytes from 0x07 (\a) to 0x0D (\r).
constexpr char kLetters[] = "abtnvfr";

void append_escaped(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '\\';
  if (byte >= '\a' && byte <= '\r') {
    out += kLetters[byte - '\a'];
    return;
  }
  out += 'x';
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

}  // namespace

bool needs_escapes(std::string_view text) {
  if (!text.empty() && text.front() == kQuote) return true;
  while (!text.empty()) {
    bool obeyed = false;
    text.remove_prefix(unit_of(text, obeyed));
    if (obeyed) return true;
  }
  return false;
}

std::string shown_text(std::string_view text) {
  if (!needs_escapes(text)) return std::string(text);
  std::string out(1, kQuote);
  out.reserve(text.size() + 16);
  while (!text.empty()) {
    bool obeyed = false;
    const size_t length = unit_of(text, obeyed);
    for (const char c : text.substr(0, length)) {
      if (obeyed) {
        append_escaped(out, static_cast<unsigned char>(c));
      } else {
        if (c == '\\' || c == kQuote) out += '\\';
        out += c;
      }
    }
    text.remove_prefix(length);
  }
  out += kQuote;
  return out;
}

}  // namespace korvex
