// The little JSON that --json writes: one object a line, built field by
// field. Every text is escaped so that any byte string gives valid JSON:
// quotes, backslashes and control characters are escaped, and bytes that are
// not valid UTF-8 become U+FFFD REPLACEMENT CHARACTER.
#ifndef KORVEX_REPORT_JSON_H
#define KORVEX_REPORT_JSON_H

#include <cstdint>
#include <string>
#include <string_view>

#include "report/utf8.h"

namespace korvex {

// `text` as a quoted JSON string.
void append_json_string(std::string& out, std::string_view text);

// Standard base64 (RFC 4648) with padding.
std::string base64(std::string_view data);

// Fields are written in the order they are added. The distinct names of the
// adders keep a string literal from ever being taken for a number or a flag.
class JsonObject {
 public:
  JsonObject& text(const char* name, std::string_view value);
  JsonObject& number(const char* name, int64_t value);
  JsonObject& real(const char* name, double value);
  JsonObject& boolean(const char* name, bool value);
  JsonObject& null(const char* name);
  // `json` is already valid JSON (a nested object or an array).
  JsonObject& raw(const char* name, std::string_view json);

  // The object's text, without a line end.
  std::string str() const { return body_ + "}"; }

 private:
  void name(const char* name);

  std::string body_ = "{";
};

}  // namespace korvex

#endif  // KORVEX_REPORT_JSON_H
