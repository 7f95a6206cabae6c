#include "plenkor/names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace plenkor {
namespace {

struct NameCase {
  const char* label;
  std::string actual;
  const char* expected;
};

TEST(Names, FormatNumbersAsNames) {
  const NameCase kCases[] = {
      {"middle c", notename(60), "c4"},
      {"lowest note", notename(0), "c-1"},
      {"sharp", notename(61), "c#4"},
      {"b below middle c", notename(59), "b3"},
      {"highest byte", notename(255), "d#20"},
      {"first program", programname(0, 0), "GrandPno"},
      {"last program", programname(127, 3), "Gunshot"},
      {"past the last program", programname(128, 3), "128"},
      {"negative program", programname(-1, 3), "-1"},
      {"widest number", programname(-32768, 0), "-32768"},
      {"kit 0", programname(0, 9), "Dr1"},
      {"kit 24", programname(24, 9), "Dr7"},
      {"kit 64", programname(64, 9), "Dr6"},
      {"no kit", programname(1, 9), "1"},
      {"no kit past the table", programname(127, 9), "127"},
      {"channel 10 counted from 1 is not the drum channel", programname(0, 10), "GrandPno"},
      {"first drum note", drumname(35), "Acoustic Bass Drum"},
      {"last General MIDI drum note", drumname(81), "Open Triangle"},
      {"extended kit", drumname(82), "Cabasa"},
      {"last drum note", drumname(87), "Taiko Low"},
      {"below the drum notes", drumname(34), "drum 34"},
      {"above the drum notes", drumname(88), "drum 88"},
      {"widest drum number", drumname(255), "drum 255"},
  };
  for (const NameCase& row : kCases) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(row.actual, row.expected);
  }
}

// Each function formats into a buffer of its own: a formatted name of one
// survives a call of another.
TEST(Names, FormattedNamesKeepTheirOwnBuffers) {
  const char* note = notename(0);
  const char* program = programname(200, 0);
  const char* drum = drumname(0);
  EXPECT_STREQ(note, "c-1");
  EXPECT_STREQ(program, "200");
  EXPECT_STREQ(drum, "drum 0");
}

TEST(Names, TablesAreComplete) {
  EXPECT_EQ(sizeof gmprogramnames / sizeof gmprogramnames[0], 128u);
  EXPECT_EQ(sizeof drumnotenames / sizeof drumnotenames[0], 53u);
  EXPECT_EQ(sizeof drumkitnames / sizeof drumkitnames[0], 8u);
  // A short initializer would leave null entries behind.
  for (const char* name : gmprogramnames) {
    ASSERT_NE(name, nullptr);
    EXPECT_LE(std::strlen(name), 8u) << name << " is wider than eight characters";
  }
  for (const char* name : drumnotenames) EXPECT_NE(name, nullptr);
  EXPECT_STREQ(gmprogramnames[40], "Violin");
  EXPECT_STREQ(drumnotenames[42 - 35], "Closed High-Hat");
}

}  // namespace
}  // namespace plenkor
