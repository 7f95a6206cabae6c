/*
 * Checks the functions that turn note, program and drum numbers into text, and the tables of names
 * behind them. Numbers outside a table must still give readable text, and each returned string
 * must stay intact through later calls and calls on other threads. The table sizes are pinned as
 * well, because the compiler accepts an initializer that is too short.
 */
#include "plenkor/names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace plenkor {
namespace {

struct NameCase {
  const char* label;
  std::string actual;
  const char* expected;
};

// Note names divide by 12 and count octaves from -1: 255 is 21 * 12 + 3, hence d# in octave 20.
// Channel 9, counting from 0, selects the drum kit names instead of the programs; a program
// without a name comes back as its decimal number.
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

// A formatted name is the caller's own: it survives calls of every function,
// and names made on several threads at once are those one thread makes.
TEST(Names, FormattedNamesAreTheCallersOwn) {
  // These three strings are held across further calls of the same functions; a buffer shared
  // between calls would show here as changed text.
  const std::string note = notename(0);
  const std::string program = programname(200, 0);
  const std::string drum = drumname(0);
  notename(61);
  programname(-5, 9);
  drumname(99);
  EXPECT_EQ(note, "c-1");
  EXPECT_EQ(program, "200");
  EXPECT_EQ(drum, "drum 0");

  auto all_names = [] {
    std::string names;
    for (int n = 0; n < 256; ++n) {
      const auto value = static_cast<uint8_t>(n);
      // n - 64 runs from -64 to 191, so the program names cover negative numbers, the whole table
      // and numbers past its end.
      names += notename(value) + programname(static_cast<int16_t>(n - 64), 3) + drumname(value);
    }
    return names;
  };
  const std::string expected = all_names();
  // Sized before the first thread starts, because each thread keeps a reference to its own element
  // and a later reallocation would leave it dangling.
  std::vector<std::string> made(8);
  std::vector<std::thread> threads;
  for (std::string& names : made) {
    threads.emplace_back([&names, &all_names] {
      // The repeated rounds make it likelier that the threads overlap, so that shared state would
      // have a chance to show.
      for (int round = 0; round < 20; ++round) names = all_names();
    });
  }
  // The strings may be read only after the threads writing them have been joined.
  for (std::thread& thread : threads) thread.join();
  for (const std::string& names : made) EXPECT_EQ(names, expected);
}

TEST(Names, TablesAreComplete) {
  EXPECT_EQ(sizeof gmprogramnames / sizeof gmprogramnames[0], 128u);
  // One entry for each note from 35 to 87: 87 - 35 + 1 = 53.
  EXPECT_EQ(sizeof drumnotenames / sizeof drumnotenames[0], 53u);
  EXPECT_EQ(sizeof drumkitnames / sizeof drumkitnames[0], 8u);
  // A short initializer would leave null entries behind.
  for (const char* name : gmprogramnames) {
    // Fatal on null, since strlen on the next line must not be given one.
    ASSERT_NE(name, nullptr);
    EXPECT_LE(std::strlen(name), 8u) << name << " is wider than eight characters";
  }
  for (const char* name : drumnotenames) EXPECT_NE(name, nullptr);
  EXPECT_STREQ(gmprogramnames[40], "Violin");
  // The table starts at note 35, so a note's index is its number minus 35; note 42 is entry 7.
  EXPECT_STREQ(drumnotenames[42 - 35], "Closed High-Hat");
}

}  // namespace
}  // namespace plenkor
