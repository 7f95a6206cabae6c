// What korvex writes about names it did not choose: hostile file names shown
// escaped, never obeyed, and named arguments that match nothing told rather
// than passed over as a clean run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "run/e2e_support.h"

namespace korvex_e2e {
namespace {

const std::string kGarbageLine = ": 10 bytes garbage at end of file [Warning(-10)]\n";

// JSON escapes what it must, the bytes below 0x20 (DEL may stand raw).
bool has_control_byte_but_newlines(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\n'; });
}

struct HostileName {
  std::string name;
  std::string escaped;  // between the quotes that mark an escaped path
};

const HostileName kHostileNames[] = {
    {"x.mid\nreal.mid: unexpected end of file [Error(7)]\ny.mid",
     "x.mid\\nreal.mid: unexpected end of file [Error(7)]\\ny.mid"},
    {"real.mid: unexpected end of file [Error(7)]\rcr.mid",
     "real.mid: unexpected end of file [Error(7)]\\rcr.mid"},
    {"tab\t.mid", "tab\\t.mid"},
    {"\x1b[2J\x1b[Hclear.mid", "\\x1b[2J\\x1b[Hclear.mid"},
    {"\x1b]0;title\a.mid", "\\x1b]0;title\\a.mid"},
    {"bell\a.mid", "bell\\a.mid"},
    {"del\x7f.mid", "del\\x7f.mid"},
    {"back\\slash\n.mid", "back\\\\slash\\n.mid"},
    {"\x9b"
     "2Jc1.mid",
     "\\x9b2Jc1.mid"},  // a C1 control (CSI) as a lone byte
    {"\xC2\x9B"
     "2Jc1.mid",
     "\\xc2\\x9b2Jc1.mid"},  // and as a UTF-8 character
    {"evil\xE2\x80\xAE"
     "dim.mid",
     "evil\\xe2\\x80\\xaedim.mid"},                     // U+202E turns the text
    {"iso\xE2\x81\xA6.mid", "iso\\xe2\\x81\\xa6.mid"},  // U+2066
};

// `path` with its name escaped, as korvex shows it.
std::string shown(const std::string& directory, const HostileName& c) {
  return "\"" + directory + c.escaped + "\"";
}

// A broken file under each hostile name, beside a sound real.mid: the only
// verdict line is the broken file's, on one line, with its name escaped.
TEST(HostileNames, AreShownEscapedInEveryTextAndNeverObeyed) {
  for (const HostileName& c : kHostileNames) {
    SCOPED_TRACE(c.escaped);
    TempDir dir;
    dir.write("songs/real.mid", clean_midi());
    dir.write("songs/" + c.name, trailing_garbage_midi());
    const RunResult r = korvex(dir, {"--status", "songs"});
    EXPECT_EQ(r.out, shown("songs/", c) + kGarbageLine);
    EXPECT_EQ(r.status, 2) << "real.mid is clean";

    const RunResult all = korvex(dir, {"--all", "songs"});
    EXPECT_EQ(all.out, shown("songs/", c) + kGarbageLine +
                           "  after the last track, byte 34 (0x22): warning: 10 bytes garbage at "
                           "end of file [-10]\n");

    // JSON keeps its own escaping: no raw control byte, one object a line.
    const RunResult json = korvex(dir, {"--json", "songs"});
    EXPECT_FALSE(has_control_byte_but_newlines(json.out)) << json.out;
    EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 3);

    // A name named and not there, and an index that cannot be made.
    const RunResult missing = korvex(dir, {"gone/" + c.name});
    EXPECT_EQ(missing.err, shown("gone/", c) + ": No such file or directory\n");
    const RunResult index = korvex(dir, {"-f", "nowhere/" + c.name, "songs"});
    EXPECT_EQ(index.err, "cannot modify index " + shown("nowhere/", c) + "\n" +
                             shown("nowhere/", c) + ": No such file or directory\n");
    EXPECT_EQ(index.status, 1);
  }
}

// Names that an escape could make look alike: a backslash and an n beside
// a newline, and names that themselves look like escaped ones. Each shows as
// one name only: a shown path that begins with a quote is escaped, any
// other is the path's own bytes.
TEST(HostileNames, NoTwoNamesAreShownAlike) {
  TempDir dir;
  for (const char* name : {"a\\nb.mid", "a\nb.mid", "\"a\\nb.mid\"", "\"a\nb.mid\""}) {
    dir.write(std::string("songs/") + name, trailing_garbage_midi());
  }
  EXPECT_EQ(korvex(dir, {"songs"}).out,
            "\"songs/\\\"a\\nb.mid\\\"\"" + kGarbageLine +  // "a<newline>b.mid"
                "songs/\"a\\nb.mid\"" + kGarbageLine +      // "a\nb.mid", as it is
                "\"songs/a\\nb.mid\"" + kGarbageLine +      // a<newline>b.mid
                "songs/a\\nb.mid" + kGarbageLine);          // a\nb.mid, as it is
  // Without a directory in front, a name that begins with the quote is
  // escaped, so that it cannot pass for the escaped form of another.
  EXPECT_EQ(test_support::run_program(KORVEX_BINARY, {}, dir / "songs").out,
            "\"\\\"a\\nb.mid\\\"\"" + kGarbageLine +        // "a<newline>b.mid"
                "\"\\\"a\\\\nb.mid\\\"\"" + kGarbageLine +  // "a\nb.mid"
                "\"a\\nb.mid\"" + kGarbageLine +            // a<newline>b.mid
                "a\\nb.mid" + kGarbageLine);                // a\nb.mid
}

TEST(HostileNames, AnOptionIsShownEscapedToo) {
  TempDir dir;
  const RunResult r = korvex(dir, {"-\x1b[2J"});
  EXPECT_EQ(r.err, "invalid option \"-\\x1b[2J\"\n");
  EXPECT_EQ(r.status, 1);
}

// A directory whose names make every kind of argument that matches
// nothing, and a few that match.
class NoMatch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("a.mid", clean_midi());
    dir_.write("sub/deep.mid", trailing_garbage_midi());
    mkdir((dir_ / "empty").c_str(), 0755);
    symlink("gone.mid", (dir_ / "dangling.mid").c_str());
    mkfifo((dir_ / "fifo.mid").c_str(), 0600);  // never opened: it would block
    symlink("/dev/zero", (dir_ / "zero.mid").c_str());
    dir_.write("old/old.mid", trailing_garbage_midi());
    const timespec long_ago[2] = {{946684800, 0}, {946684800, 0}};  // 1 January 2000
    utimensat(AT_FDCWD, (dir_ / "old/old.mid").c_str(), long_ago, 0);
  }
  TempDir dir_;
};

struct NoMatchCase {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

TEST_F(NoMatch, NamesAreReportedAsUnreadableAndPatternsInANotice) {
  const NoMatchCase kCases[] = {
      {{"nonexist.mid"}, "", "nonexist.mid: No such file or directory\n", 0},
      {{"--status", "nonexist.mid"}, "", "nonexist.mid: No such file or directory\n", 3},
      // the run goes on with the next argument
      {{"--status", "nonexist.mid", "sub"},
       "sub/deep.mid" + kGarbageLine,
       "nonexist.mid: No such file or directory\n",
       3},
      {{"--status", "dangling.mid"}, "", "dangling.mid: No such file or directory\n", 3},
      {{"--status", "nodir/"}, "", "nodir/: No such file or directory\n", 3},
      {{"--status", "nodir/a.mid"}, "", "nodir/a.mid: No such file or directory\n", 3},
      {{"--status", "a.mid/b.mid"}, "", "a.mid/b.mid: Not a directory\n", 3},
      // names that are there but are no file to check
      {{"--status", ""}, "", ": No such file or directory\n", 3},
      {{"--status", "fifo.mid"}, "", "fifo.mid: not a regular file\n", 3},
      {{"--status", "zero.mid"}, "", "zero.mid: not a regular file\n", 3},
      {{"--status", "/dev/null/"}, "", "/dev/null/: Not a directory\n", 3},
      {{"--status", "fifo.mid", "deep.mid"},
       "sub/deep.mid" + kGarbageLine,
       "fifo.mid: not a regular file\n",
       3},
      // a FIFO that a pattern matches is passed over, never opened
      {{"--status", "fifo*"}, "", "fifo*: no file matches\n", 0},
      {{"--status", "nodir/*.mid"}, "", "nodir: No such file or directory\n", 3},
      // a pattern that matches nothing in a directory that is there: a notice
      {{"--status", "none*.mid"}, "", "none*.mid: no file matches\n", 0},
      {{"--status", "sub/*.kar", "a.mid"}, "", "sub/*.kar: no file matches\n", 0},
      // what matches somewhere is no failure
      {{"--status", "deep.mid"}, "sub/deep.mid" + kGarbageLine, "", 2},
      {{"--status", "*.mid"}, "old/old.mid" + kGarbageLine + "sub/deep.mid" + kGarbageLine, "", 2},
      {{"--status", "empty"}, "", "", 0},
      // a file left out for its date was matched
      {{"--status", "-newer", "1", "old/old.mid"}, "", "", 0},
  };
  for (const NoMatchCase& c : kCases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    for (const char* jobs : {"1", "4"}) {
      std::vector<std::string> args = {"--jobs", jobs};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const RunResult r = korvex(dir_, args);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.status, c.status);
    }
  }
}

TEST_F(NoMatch, JsonHasAnErrorObjectForANameAndNoneForAPattern) {
  const RunResult r = korvex(dir_, {"--json", "nonexist.mid", "none*.mid", "a.mid"});
  const std::string summary =
      "{\"type\":\"summary\",\"files\":1,\"clean\":1,\"warnings\":0,"
      "\"errors\":0,\"cached\":0,\"unreadable\":1,";
  EXPECT_EQ(r.out.substr(0, r.out.find(summary)),
            "{\"type\":\"error\",\"path\":\"nonexist.mid\",\"message\":\"No such file or "
            "directory\"}\n"
            "{\"type\":\"file\",\"path\":\"a.mid\",\"size\":34,\"verdict\":\"clean\",\"code\":null,"
            "\"message\":null,\"cached\":false}\n");
  EXPECT_NE(r.out.find(summary), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "nonexist.mid: No such file or directory\nnone*.mid: no file matches\n");

  const RunResult special = korvex(dir_, {"--json", "fifo.mid", ""});
  EXPECT_EQ(special.out.substr(0, special.out.find("{\"type\":\"summary\"")),
            "{\"type\":\"error\",\"path\":\"fifo.mid\",\"message\":\"not a regular file\"}\n"
            "{\"type\":\"error\",\"path\":\"\",\"message\":\"No such file or directory\"}\n");
  EXPECT_NE(special.out.find("\"unreadable\":2,"), std::string::npos) << special.out;
}

TEST_F(NoMatch, NoArgumentInAnEmptyDirectoryIsNoNotice) {
  const RunResult r = test_support::run_program(KORVEX_BINARY, {}, dir_ / "empty");
  EXPECT_EQ(r.err, "") << "the current directory was not named";
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace korvex_e2e
