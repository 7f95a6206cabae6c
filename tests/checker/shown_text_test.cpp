// How a text korvex did not write is shown: control bytes escaped, every
// other text left byte for byte.
#include "checker/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace korvex {
namespace {

struct ShownCase {
  std::string text;
  std::string shown;
};

TEST(ShownText, ControlBytesAreEscapedAndOtherTextsLeftAlone) {
  const ShownCase kCases[] = {
      {"songs/a.mid", "songs/a.mid"},
      {"back\\slash.mid", "back\\slash.mid"},            // no control byte: as it is
      {"caf\xC3\xA9 \xFF.mid", "caf\xC3\xA9 \xFF.mid"},  // bytes beyond ASCII are no control bytes
      {"x.mid\nreal.mid: unexpected end of file [Error(7)]\ny.mid",
       "x.mid\\nreal.mid: unexpected end of file [Error(7)]\\ny.mid"},
      {"cr\r.mid", "cr\\r.mid"},
      {"tab\t.mid", "tab\\t.mid"},
      {"\x1b[2Jclear.mid", "\\x1b[2Jclear.mid"},
      {"bell\a.mid", "bell\\a.mid"},
      {"del\x7f.mid", "del\\x7f.mid"},
      {std::string("\x01\x08\x0b\x0c\x1f", 5), "\\x01\\b\\v\\f\\x1f"},
      {std::string("nul\0.mid", 8), "nul\\x00.mid"},
      {"a\\n\n.mid", "a\\\\n\\n.mid"},  // a backslash of an escaped text is doubled
  };
  for (const ShownCase& c : kCases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(shown_text(c.text), c.shown);
    EXPECT_EQ(has_control_bytes(c.text), c.text != c.shown);
  }
}

}  // namespace
}  // namespace korvex
