/*
 * Makes text fit to print by rewriting its control bytes as C escapes. shown_text scans first and
 * passes text without them through unchanged; one hit sends every character through
 * append_escaped.
 */
#include "checker/shown_text.h"

#include <algorithm>

namespace korvex {

namespace {

constexpr unsigned char kDelete = 0x7F;

bool is_control(char c) {
  // Plain char may be signed; uncast, a UTF-8 byte such as 0xC3 would be negative and count as
  // below 0x20.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == kDelete;
}

// The letters of C's escapes for the bytes from 0x07 (\a) to 0x0D (\r).
constexpr char kLetters[] = "abtnvfr";

void append_escaped(std::string& out, char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (c == '\\') {
    out += "\\\\";
  } else if (byte >= '\a' && byte <= '\r') {
    out += '\\';
    // A newline, 0x0A, gives index 3, the letter n.
    out += kLetters[byte - '\a'];
  } else if (is_control(c)) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  } else {
    out += c;
  }
}

}  // namespace

bool has_control_bytes(std::string_view text) {
  return std::any_of(text.begin(), text.end(), is_control);
}

std::string shown_text(std::string_view text) {
  if (!has_control_bytes(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) append_escaped(out, c);
  return out;
}

}  // namespace korvex
