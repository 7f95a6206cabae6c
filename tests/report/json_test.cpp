// The JSON encoder: escapes, replacement of bytes that are not UTF-8, and
// base64, each against texts written out by hand. Whole output lines are
// checked with a real parser by the end-to-end tests.
#include "report/json.h"

#include <gtest/gtest.h>

#include <string>

namespace korvex {
namespace {

// Checks the encoder byte for byte against expected text written by hand. EncodeCase serves two
// tables: in the string table its last field is a complete JSON string with both quotes, in the
// base64 table it is the bare encoding. Both texts are std::string, so an input can hold a NUL
// when it is built with an explicit length. The remaining tests cover the UTF-8 check alone and an
// object built field by field.
struct EncodeCase {
  const char* what;
  std::string text;
  std::string json;
};

TEST(JsonString, EscapesAndReplaces) {
  // Replacement goes byte by byte, not by sequence: the three bytes of the surrogate give three
  // U+FFFD, the two of the cut character give two.
  const EncodeCase kCases[] = {
      {"plain", "songs/a.mid", "\"songs/a.mid\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"short escapes", "\n\t\r", "\"\\n\\t\\r\""},
      {"other control characters", std::string("\x01\x1f\x00", 3), "\"\\u0001\\u001F\\u0000\""},
      {"DEL and slash stay", "\x7f/", "\"\x7f/\""},
      {"two-, three- and four-byte UTF-8 stay", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5",
       "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5\""},
      {"a stray continuation byte", "a\x80z", "\"a\xef\xbf\xbdz\""},
      {"Latin-1 e acute", "caf\xe9.mid", "\"caf\xef\xbf\xbd.mid\""},
      {"overlong slash", "\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"a surrogate", "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"above U+10FFFF", "\xf4\x90\x80\x80",
       "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"cut short at the end", "\xe2\x82", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const EncodeCase& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string out;
    append_json_string(out, c.text);
    EXPECT_EQ(out, c.json);
  }
}

// U+10FFFF is the last code point allowed; the table above has F4 90, one step past it, replaced.
TEST(JsonString, TellsValidUtf8) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("songs/\xc3\xa9t\xc3\xa9.mid"));
  EXPECT_TRUE(is_valid_utf8("\xf4\x8f\xbf\xbf"));  // U+10FFFF
  EXPECT_FALSE(is_valid_utf8("caf\xe9"));
  EXPECT_FALSE(is_valid_utf8("\xe0\x80\x80"));  // overlong
  EXPECT_FALSE(is_valid_utf8("\xff"));
}

TEST(Base64, TheStandardVectors) {
  // The last row needs bytes read as unsigned: FF FE FD splits into the six-bit values 63, 63, 59
  // and 61, hence "//79".
  const EncodeCase kCases[] = {
      {"empty", "", ""},
      {"one", "f", "Zg=="},
      {"two", "fo", "Zm8="},
      {"three", "foo", "Zm9v"},
      {"four", "foob", "Zm9vYg=="},
      {"six", "foobar", "Zm9vYmFy"},
      {"high bytes", "\xff\xfe\xfd", "//79"},
  };
  for (const EncodeCase& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(base64(c.text), c.json);
  }
}

TEST(JsonObject, FieldsInOrder) {
  JsonObject object;
  // The calls chain on one object and the order of calls is the order of output. A real is written
  // with three decimals, and raw text goes in unquoted.
  object.text("type", "file")
      .number("size", -5)
      .real("elapsed_seconds", 1.25)
      .boolean("cached", false)
      .null("message")
      .raw("problems", "[]");
  EXPECT_EQ(object.str(),
            "{\"type\":\"file\",\"size\":-5,\"elapsed_seconds\":1.250,\"cached\":false,"
            "\"message\":null,\"problems\":[]}");
  EXPECT_EQ(JsonObject().str(), "{}");
}

}  // namespace
}  // namespace korvex
