// The command line as a user meets it: usage, version, invalid options and
// the options that change a run.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>

#include <ctime>

#include "platform/dosdate.h"
#include "run/e2e_support.h"
#include "run/walk.h"

namespace korvex_e2e {
namespace {

// Runs the korvex binary on small MIDI files in a temporary directory of each test's own, and
// compares standard output, standard error and exit status with exact text. A table covers command
// lines that print usage or version, are refused, or name no index. The later tests write files
// first and show through the verdict lines which arguments were taken as options and which as
// files. The date tests also set file times after writing, and the last one works out its cutoff
// with the program's own date functions.
struct OptionCase {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

// Only --help prints this text, straight after kUsage; the -h and invalid option cases expect
// kUsage alone. The comparison is exact, so a changed help line has to be changed here too.
const std::string kLongOptions =
    "-update\t\twith -f, read again every file whose stored verdict has a message\n"
    "long options:\n"
    "  --all       list every problem of a file after its verdict line\n"
    "  --json      JSON Lines on standard output instead of verdict lines\n"
    "  --status    exit status 2 for a warning, 3 for an error or unreadable file\n"
    "  --strict    also report what the standard forbids and strict readers refuse\n"
    "  --facts     also tell what each file holds: length, notes, channels, programs, tempo\n"
    "  --duplicates also tell the files with the same notes (every file is read)\n"
    "  --jobs N    check up to N files at the same time (default: one per processor)\n"
    "  --repair DIR write a mended copy of each file that can be mended below DIR\n"
    "  --archives  also check the members of tar, zip and other archives, in place\n"
    "  --report FILE also write a page of charts and the files with a problem\n"
    "  --help      print this text and exit\n"
    "  --version   print the version line and exit\n"
    "  --          end the options: every argument after it is a file\n";

// The spellings differ in stream and status: -h gives usage with status 1 and --help with 0, while
// -version writes to standard error and lets parsing go on, so that a following -h still ends the
// run with 1.
TEST(Options, RunsThatEndWhileParsing) {
  const std::string version = "korvex v1.6 (Feb 18 2000)\n";
  const OptionCase kCases[] = {
      {{"-h"}, kUsage, "", 1},
      {{"-help"}, kUsage, "", 1},
      {{"-hello"}, kUsage, "", 1},
      {{"-fast"}, kUsage, "invalid option -fast\n", 1},
      {{"-"}, kUsage, "invalid option -\n", 1},
      {{"-x", "a.mid"}, kUsage, "invalid option -x\n", 1},
      {{"-version"}, "", version, 0},
      {{"-v"}, "", version, 0},
      {{"-version", "-h"}, kUsage, version, 1},
      // "-f" alone, or before an option, names no index, and the run goes on
      // without one (here over an empty directory).
      {{"-quick", "-newer", "5", "-f"}, "", kNoIndexNamed, 0},
      {{"-f", "-quick"}, "", kNoIndexNamed, 0},
      {{"-f", "--"}, "", kNoIndexNamed, 0},
      {{"--help"}, kUsage + kLongOptions, "", 0},
      {{"--help", "a.mid"}, kUsage + kLongOptions, "", 0},
      {{"--version"}, version, "", 0},
      {{"--version", "a.mid"}, version, "", 0},  // ends the run, unlike -version
      {{"-version", "--version"}, version, version, 0},
      {{"--bogus"}, kUsage, "invalid option --bogus\n", 1},
      {{"--al"}, kUsage, "invalid option --al\n", 1},  // long options match whole
      {{"--all=1"}, kUsage, "invalid option --all=1\n", 1},
      // An option where a value is due is a value forgotten, never the value.
      {{"--repair", "--all", "a.mid"}, kUsage, "invalid option --repair --all\n", 1},
      {{"--repair", "-odd"}, kUsage, "invalid option --repair -odd\n", 1},
      {{"--jobs", "--all", "a.mid"}, kUsage, "invalid option --jobs --all\n", 1},
      {{"--report", "--all", "a.mid"}, kUsage, "invalid option --report --all\n", 1},
      {{"--report="}, kUsage, "invalid option --report=\n", 1},
  };
  // One directory serves every case and no file is put in it, so a run that gets past its options
  // has nothing to check and prints no verdict.
  TempDir dir;
  for (const OptionCase& c : kCases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const RunResult r = korvex(dir, c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "--all")) << "no directory is made of an option";
}

TEST(Options, AValueAfterTheEqualsSignMayBeginWithADash) {
  TempDir dir;
  dir.write("garbage.mid", trailing_garbage_midi());
  const RunResult run = korvex(dir, {"--repair=./-odd", "garbage.mid"});
  // The warning about the garbage leaves the status at 0 because --status is not given.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.read("-odd/garbage.mid"), clean_midi());
}

TEST(Options, VersionThenAFileChecksTheFile) {
  TempDir dir;
  dir.write("a.mid", trailing_garbage_midi());
  const RunResult r = korvex(dir, {"-version", "a.mid"});
  EXPECT_EQ(r.out, "a.mid: 10 bytes garbage at end of file [Warning(-10)]\n");
  EXPECT_EQ(r.err, "korvex v1.6 (Feb 18 2000)\n") << "no progress lines into a file";
  EXPECT_EQ(r.status, 0);
}

TEST(Options, ArgumentsAfterTheFirstFileAreFiles) {
  TempDir dir;
  dir.write("a.mid", trailing_garbage_midi());
  dir.write("-quick", broken_events_midi());  // named like an option, not like MIDI
  // Taken as an option, -quick would silence the event error expected from the second file, so
  // that verdict line proves it was read as a file.
  const RunResult r = korvex(dir, {"a.mid", "-quick"});
  EXPECT_EQ(r.out,
            "a.mid: 10 bytes garbage at end of file [Warning(-10)]\n"
            "-quick: illegal midi command 3C [Error(8)]\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Options, DoubleDashEndsTheOptions) {
  TempDir dir;
  dir.write("-quick", broken_events_midi());
  const RunResult r = korvex(dir, {"--", "-quick"});
  EXPECT_EQ(r.out, "-quick: illegal midi command 3C [Error(8)]\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Options, QuickChecksOnlyTheFraming) {
  TempDir dir;
  dir.write("broken.mid", broken_events_midi());
  // One file fails in its events and the other in its framing, so the two runs below differ by
  // exactly the line that -quick leaves out.
  dir.write("short.mid", Smf::header(0, 1, 96) + Smf::track(kNotes, 100));
  EXPECT_EQ(korvex(dir, {"broken.mid", "short.mid"}).out,
            "broken.mid: illegal midi command 3C [Error(8)]\n"
            "short.mid: unexpected end of file [Error(7)]\n");
  EXPECT_EQ(korvex(dir, {"-quick", "broken.mid", "short.mid"}).out,
            "short.mid: unexpected end of file [Error(7)]\n");
  EXPECT_EQ(korvex(dir, {"-q", "broken.mid"}).out, "");
}

TEST(Options, NewerSkipsFilesOlderThanTheCutoff) {
  TempDir dir;
  const std::string fresh = dir.write("fresh.mid", trailing_garbage_midi());
  const std::string old = dir.write("old.mid", trailing_garbage_midi());
  const std::string fresh_line = "fresh.mid: 10 bytes garbage at end of file [Warning(-10)]\n";
  const std::string old_line = "old.mid: 10 bytes garbage at end of file [Warning(-10)]\n";
  const time_t now = time(nullptr);
  // The first entry is the access time and the second the modification time. An age of 100 days
  // lies between the counts 30 and 365 used below, so those two give different results.
  const struct timespec times[2] = {{now - 100 * 86400, 0}, {now - 100 * 86400, 0}};
  utimensat(AT_FDCWD, old.c_str(), times, 0);

  EXPECT_EQ(korvex(dir, {"-newer", "30", "."}).out, "./" + fresh_line);
  // The number ends at the first character that is no digit, so 30days counts as 30.
  EXPECT_EQ(korvex(dir, {"-newer", "30days", "."}).out, "./" + fresh_line);
  EXPECT_EQ(korvex(dir, {"-n", "."}).out, "./" + fresh_line) << "no number: 7 days";
  EXPECT_EQ(korvex(dir, {"-newer", "365", "."}).out, "./" + fresh_line + "./" + old_line);
  EXPECT_EQ(korvex(dir, {"-newer", "0", "."}).out, "./" + fresh_line + "./" + old_line)
      << "0 leaves the filter off";
  EXPECT_EQ(korvex(dir, {"-newer", "65535", "."}).out, "./" + fresh_line + "./" + old_line)
      << "65535 kept in 16 bits is -1: off";
  EXPECT_EQ(korvex(dir, {"-newer", "65566", "."}).out, "./" + fresh_line)
      << "65566 kept in 16 bits is 30";
  // Had the name been swallowed as the option's value, the run would have had no file argument
  // left to name old.mid.
  EXPECT_EQ(korvex(dir, {"-newer", "old.mid"}).out, "")
      << "a name is no count: 7 days, and old.mid is the file argument";
  // 20000 days are more than 54 years, which takes the cutoff back past 1980.
  const RunResult before_1980 = korvex(dir, {"--status", "-newer", "20000", "."});
  EXPECT_EQ(before_1980.out, "./" + fresh_line + "./" + old_line)
      << "a cutoff before 1980, the earliest date a file can carry, leaves none out";
  EXPECT_EQ(before_1980.status, 2);
}

// Noon of a packed date in local time, or -1 where the date does not exist
// (a cutoff counts every month as thirty days).
time_t noon_of(uint16_t packed) {
  struct tm day = {};
  // The year since 1980 is in the bits from 9 up, the month in bits 5 to 8, the day in bits 0 to
  // 4. For example 10322 gives 20, 2 and 18, which is 18 February 2000, with tm_year 100 and
  // tm_mon 1.
  day.tm_year = (packed >> 9) + 1980 - 1900;
  day.tm_mon = ((packed >> 5) & 0x0F) - 1;
  day.tm_mday = packed & 0x1F;
  // Noon leaves room for a clock change: a day of 23 or 25 hours moves the time by an hour but not
  // into another date.
  day.tm_hour = 12;
  // A negative value has mktime find out itself whether daylight saving time applies.
  day.tm_isdst = -1;
  // Kept before the call, because mktime rewrites the fields of a date that does not exist.
  const int month = day.tm_mon;
  const time_t noon = mktime(&day);
  // 30 February comes back as 1 or 2 March, so tm_mon has gone from 1 to 2 and the result is -1.
  return day.tm_mon == month ? noon : -1;
}

TEST(Options, NewerChecksAFileDatedOnTheCutoffDayAndNotOneADayOlder) {
  // The first count of days whose cutoff, as the walk works it out, is a day
  // of the calendar.
  int16_t days = 1;
  // The search starts at 1 because a count of 0 would turn the filter off.
  time_t cutoff = noon_of(korvex::cutoff_date(korvex::today(), days));
  while (cutoff < 0) cutoff = noon_of(korvex::cutoff_date(korvex::today(), ++days));
  TempDir dir;
  const std::string on = dir.write("on.mid", trailing_garbage_midi());
  const std::string before = dir.write("before.mid", trailing_garbage_midi());
  const struct timespec on_times[2] = {{cutoff, 0}, {cutoff, 0}};
  // 86400 seconds before noon is still the previous calendar day, so the two files lie on either
  // side of the limit.
  const struct timespec before_times[2] = {{cutoff - 86400, 0}, {cutoff - 86400, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, on.c_str(), on_times, 0), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, before.c_str(), before_times, 0), 0);
  // Checks that the file time packs back to the very cutoff date, and that today has not moved on
  // since the cutoff was worked out.
  ASSERT_EQ(korvex::dos_date_of(cutoff), korvex::cutoff_date(korvex::today(), days));

  EXPECT_EQ(korvex(dir, {"-newer", std::to_string(days), "."}).out,
            "./on.mid: 10 bytes garbage at end of file [Warning(-10)]\n");
}

}  // namespace
}  // namespace korvex_e2e
