/*
 * Writes JSON text straight into a string. JsonObject starts with an opening brace, and each adder
 * appends a comma where needed, the escaped name, a colon and the value, then returns the object
 * so that calls can be chained. Nothing is parsed or checked afterwards, so what goes in through
 * raw must be valid already.
 */
#include "report/json.h"

#include <cstdio>

namespace korvex {

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    const size_t n = utf8_sequence(text);
    // Only one byte is skipped, so a valid character right after a broken byte is still read as
    // itself.
    if (n == 0) {
      out += kReplacement;
      text.remove_prefix(1);
      continue;
    }
    const char c = text[0];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      // The cast keeps bytes from 0x80 up out of this branch where char is signed. The escape is
      // six characters and the end mark, which fit the buffer.
      out += "\\r";
    } else if (static_cast<uint8_t>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out.append(text.data(), n);
    }
    text.remove_prefix(n);
  }
  out += '"';
}

std::string base64(std::string_view data) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four digits for every three bytes begun: 4 bytes take 8.
  out.reserve((data.size() + 2) / 3 * 4);
  for (size_t i = 0; i < data.size(); i += 3) {
    const size_t n = data.size() - i < 3 ? data.size() - i : 3;
    uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k) {
      group = group << 8 | (k < n ? static_cast<uint8_t>(data[i + k]) : 0u);
    }
    for (size_t k = 0; k < 4; ++k) {
      // n bytes fill n + 1 digits and the rest is padding. The single byte 0x4D becomes the group
      // 0x4D0000, whose first two digits are 19 and 16: "TQ==".
      out += k <= n ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
  }
  return out;
}

void JsonObject::name(const char* name) {
  // The body holds just "{" until the first field, so anything longer needs a comma. Names are not
  // compared: one added twice is written twice.
  if (body_.size() > 1) body_ += ',';
  append_json_string(body_, name);
  body_ += ':';
}

JsonObject& JsonObject::text(const char* field, std::string_view value) {
  name(field);
  append_json_string(body_, value);
  return *this;
}

JsonObject& JsonObject::number(const char* field, int64_t value) {
  name(field);
  body_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::real(const char* field, double value) {
  name(field);
  char digits[32];
  std::snprintf(digits, sizeof digits, "%.3f", value);
  body_ += digits;
  return *this;
}

JsonObject& JsonObject::boolean(const char* field, bool value) {
  name(field);
  body_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::null(const char* field) {
  name(field);
  body_ += "null";
  return *this;
}

// The value is neither quoted nor escaped.
JsonObject& JsonObject::raw(const char* field, std::string_view json) {
  name(field);
  body_ += json;
  return *this;
}

}  // namespace korvex
