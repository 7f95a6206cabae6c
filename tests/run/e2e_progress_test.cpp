// The progress line as a user at a terminal sees it: only on a terminal,
// never wider than it, blanked out over its whole width, and never in front
// of another line. Standard error is a pseudo-terminal of a given width.
#include <gtest/gtest.h>

#include <algorithm>

#include "run/e2e_support.h"
#include "support/run_on_terminal.h"

namespace korvex_e2e {
namespace {

const std::string kLongName = "a-folder-with-a-name-much-longer-than-forty-columns";

RunResult on_terminal(const TempDir& dir, const std::vector<std::string>& args,
                      unsigned short columns, const char* columns_variable = nullptr) {
  return test_support::run_on_terminal(KORVEX_BINARY, args, dir.path(), columns, columns_variable);
}

// What stood on the terminal's line between carriage returns; a line that
// ends in a newline is a line of its own.
std::vector<std::string> drawn(const std::string& err) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t at = 0; at < err.size(); ++at) {
    if (err[at] == '\r' || err[at] == '\n') {
      pieces.push_back(err.substr(start, at - start + (err[at] == '\n' ? 1 : 0)));
      start = at + 1;
    }
  }
  if (start < err.size()) pieces.push_back(err.substr(start));
  return pieces;
}

class Progress : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("songs/" + kLongName + "/a.mid", trailing_garbage_midi());
    dir_.write("songs/b.mid", clean_midi());
  }
  TempDir dir_;
};

TEST_F(Progress, IsCutToTheTerminalWidthAndBlankedOverAllOfIt) {
  const std::string argument = "songs/" + kLongName;
  const RunResult plain = korvex(dir_, {argument});
  for (const unsigned short columns : {40, 200}) {
    SCOPED_TRACE(columns);
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(jobs);
      const RunResult r = on_terminal(dir_, {"--jobs", jobs, argument}, columns);
      EXPECT_EQ(r.out, plain.out) << "standard output as ever";
      EXPECT_EQ(r.status, 0);
      const std::vector<std::string> lines = drawn(r.err);
      ASSERT_GE(lines.size(), 2u) << r.err;
      // The first line drawn is the argument, cut or filled to the width.
      std::string first = argument.substr(0, columns);
      first.resize(columns, ' ');
      EXPECT_EQ(lines.front(), first);
      for (const std::string& line : lines) EXPECT_EQ(line.size(), columns) << line;
      EXPECT_EQ(lines.back(), std::string(columns, ' ')) << "the last line blanked";
      EXPECT_EQ(r.err.back(), '\r');
    }
  }
}

TEST_F(Progress, NoOtherLineHasProgressTextInFrontOfIt) {
  const RunResult r = on_terminal(dir_, {"--jobs", "1", "songs", "nonexist.mid"}, 40);
  const std::string report = "nonexist.mid: No such file or directory\n";
  const size_t at = r.err.find(report);
  ASSERT_NE(at, std::string::npos) << r.err;
  ASSERT_GE(at, 41u);
  EXPECT_EQ(r.err.substr(at - 41, 41), std::string(40, ' ') + "\r")
      << "the progress line is blanked out before the report";
  EXPECT_EQ(drawn(r.err).back(), report) << "nothing to blank after the report";
}

TEST_F(Progress, NamesAreShownEscapedThere) {
  struct EscapeCase {
    std::string name;
    std::string shown;
    std::string obeyed;  // what must not reach the terminal raw
  };
  const EscapeCase kCases[] = {
      {"\x1b[2J.mid", "\"\\x1b[2J.mid\"", "\x1b"},
      {"\x9b"
       "2J.mid",
       "\"\\x9b2J.mid\"", "\x9b"},  // a C1 control, CSI
      {"\xE2\x80\xAE"
       "dim.mid",
       "\"\\xe2\\x80\\xaedim.mid\"", "\xE2\x80\xAE"},  // U+202E
  };
  for (const EscapeCase& c : kCases) {
    SCOPED_TRACE(c.shown);
    dir_.write(c.name, trailing_garbage_midi());
    const RunResult r = on_terminal(dir_, {c.name}, 80);
    EXPECT_EQ(drawn(r.err).front(), c.shown + std::string(80 - c.shown.size(), ' '));
    EXPECT_EQ(r.err.find(c.obeyed), std::string::npos);
  }
}

// The width the terminal tells, else COLUMNS, else 80.
TEST_F(Progress, TheWidthComesFromTheTerminalThenColumnsThen80) {
  struct WidthCase {
    unsigned short terminal_columns;
    const char* columns_variable;
    size_t width;
  };
  const WidthCase kCases[] = {
      {40, "100", 40}, {0, "50", 50}, {0, nullptr, 80}, {0, "wide", 80}, {0, "0", 80},
  };
  for (const WidthCase& c : kCases) {
    SCOPED_TRACE(c.width);
    const RunResult r = on_terminal(dir_, {"songs"}, c.terminal_columns, c.columns_variable);
    for (const std::string& line : drawn(r.err)) EXPECT_EQ(line.size(), c.width);
  }
}

// Into a file or a pipe standard error carries only the reports, the same
// for every job count.
TEST_F(Progress, IsNotWrittenWhereStandardErrorIsNoTerminal) {
  const RunResult one = korvex(dir_, {"--jobs", "1", "songs", "nonexist.mid"});
  EXPECT_EQ(one.err, "nonexist.mid: No such file or directory\n");
  for (const char* jobs : {"2", "8"}) {
    EXPECT_EQ(korvex(dir_, {"--jobs", jobs, "songs", "nonexist.mid"}).err, one.err);
  }
}

}  // namespace
}  // namespace korvex_e2e
