// How a text korvex did not write is shown: what a terminal obeys escaped
// between quotes, every other text left byte for byte, and every shown form
// read back to the one text it came from.
#include "report/shown_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace korvex {
namespace {

struct ShownCase {
  std::string text;
  std::string shown;
};

const ShownCase kCases[] = {
    {"songs/a.mid", "songs/a.mid"},
    {"back\\slash.mid", "back\\slash.mid"},            // nothing to escape: as it is
    {"a\\nb.mid", "a\\nb.mid"},                        // a backslash and an n, as they are
    {"a\nb.mid", "\"a\\nb.mid\""},                     // a newline: quoted, so no collision
    {"say \"hi\".mid", "say \"hi\".mid"},              // a quote inside a text is no mark
    {"\"a\\nb.mid\"", "\"\\\"a\\\\nb.mid\\\"\""},      // begins with the mark: escaped too
    {"\"", "\"\\\"\""},                                // the mark alone
    {"caf\xC3\xA9 \xFF.mid", "caf\xC3\xA9 \xFF.mid"},  // other bytes beyond ASCII as they are
    {"\xA0\xFF\xC3.mid", "\xA0\xFF\xC3.mid"},          // not UTF-8, but no C1 control
    {"x.mid\nreal.mid: unexpected end of file [Error(7)]\ny.mid",
     "\"x.mid\\nreal.mid: unexpected end of file [Error(7)]\\ny.mid\""},
    {"cr\r.mid", "\"cr\\r.mid\""},
    {"tab\t.mid", "\"tab\\t.mid\""},
    {"\x1b[2Jclear.mid", "\"\\x1b[2Jclear.mid\""},
    {"bell\a.mid", "\"bell\\a.mid\""},
    {"del\x7f.mid", "\"del\\x7f.mid\""},
    {std::string("\x01\x08\x0b\x0c\x1f", 5), "\"\\x01\\b\\v\\f\\x1f\""},
    {std::string("nul\0.mid", 8), "\"nul\\x00.mid\""},
    {"a\\n\n.mid", "\"a\\\\n\\n.mid\""},        // a backslash of an escaped text is doubled
    {"say \"hi\"\n", "\"say \\\"hi\\\"\\n\""},  // and so is a quote
    // C1 controls: a lone byte, which a terminal reading bytes obeys (CSI),
    // and the same controls as UTF-8 characters
    {"\x9b"
     "2Jc1.mid",
     "\"\\x9b2Jc1.mid\""},
    {"\x80\x9f.mid", "\"\\x80\\x9f.mid\""},
    {"\xC2\x9B"
     "2J.mid",
     "\"\\xc2\\x9b2J.mid\""},
    {"\xC2\x80.mid", "\"\\xc2\\x80.mid\""},
    {"\xC2\xA0.mid", "\xC2\xA0.mid"},  // U+00A0, past the C1 controls
    // a continuation byte 0x80 to 0x9F inside a character is no control
    {"\xE2\x80\x94.mid", "\xE2\x80\x94.mid"},         // U+2014, an em dash
    {"\xE2\x80\xA9.mid", "\xE2\x80\xA9.mid"},         // U+2029, just below the embeddings
    {"\xE2\x80\xAA.mid", "\"\\xe2\\x80\\xaa.mid\""},  // U+202A
    {"evil\xE2\x80\xAE"
     "dim.mid",
     "\"evil\\xe2\\x80\\xaedim.mid\""},               // U+202E, an override
    {"\xE2\x80\xAF.mid", "\xE2\x80\xAF.mid"},         // U+202F
    {"\xE2\x81\xA5.mid", "\xE2\x81\xA5.mid"},         // U+2065
    {"\xE2\x81\xA6.mid", "\"\\xe2\\x81\\xa6.mid\""},  // U+2066, an isolate
    {"\xE2\x81\xA9.mid", "\"\\xe2\\x81\\xa9.mid\""},  // U+2069
    {"\xE2\x81\xAA.mid", "\xE2\x81\xAA.mid"},         // U+206A
    {"\xE2\x80.mid", "\"\xE2\\x80.mid\""},            // a cut character: its 0x80 is a lone byte
};

TEST(ShownText, WhatATerminalObeysIsEscapedBetweenQuotesAndOtherTextsLeftAlone) {
  for (const ShownCase& c : kCases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(shown_text(c.text), c.shown);
    EXPECT_EQ(needs_escapes(c.text), c.text != c.shown);
  }
}

// The reading a user or a script makes of a shown text: quoted, with C
// escapes, or else the bytes themselves. Nothing for a quoted form that
// does not end at its closing quote.
std::optional<std::string> read_back(const std::string& shown) {
  if (shown.empty() || shown[0] != '"') return shown;
  std::string text;
  for (size_t at = 1; at < shown.size(); ++at) {
    const char c = shown[at];
    if (c == '"') {
      if (at + 1 != shown.size()) return std::nullopt;
      return text;
    }
    if (c != '\\') {
      text += c;
      continue;
    }
    if (++at == shown.size()) return std::nullopt;
    const std::string letters = "abtnvfr";
    const char e = shown[at];
    if (e == '\\' || e == '"') {
      text += e;
    } else if (letters.find(e) != std::string::npos) {
      text += static_cast<char>('\a' + letters.find(e));
    } else if (e == 'x' && at + 2 < shown.size()) {
      text += static_cast<char>(std::stoi(shown.substr(at + 1, 2), nullptr, 16));
      at += 2;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

TEST(ShownText, EveryShownFormReadsBackToTheOneTextItCameFrom) {
  std::set<std::string> shown;
  for (const ShownCase& c : kCases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(read_back(shown_text(c.text)), c.text);
    EXPECT_TRUE(shown.insert(shown_text(c.text)).second) << "two texts shown alike";
  }
  // Each byte alone, and after a lead byte that may begin a character.
  for (int byte = 0; byte < 256; ++byte) {
    for (const std::string& lead : {std::string(), std::string("\xC2"), std::string("\xE2\x80")}) {
      const std::string text = lead + static_cast<char>(byte) + ".mid";
      SCOPED_TRACE(testing::Message() << "byte " << byte << " after " << lead.size());
      EXPECT_EQ(read_back(shown_text(text)), text);
    }
  }
}

}  // namespace
}  // namespace korvex
