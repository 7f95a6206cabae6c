// Where each problem of a file lies: whole files built in the test, judged
// as the front end judges them, and every listed problem compared as the
// line --all prints.
#include <gtest/gtest.h>

#include <string>

#include "judge/judge_path.h"
#include "judge/judge_stream.h"
#include "support/smf_builder.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using test_support::bytes;
using test_support::Smf;

// A delta time of zero and the end-of-track event, four bytes in all. With the chunk's tag and
// length an empty track therefore takes 12 bytes, which puts the second track of a file at 14 + 12
// = 26 and the third at 38.
const std::string kEnd = bytes({0x00, 0xFF, 0x2F, 0x00});
// A note on at tick 0 and its note off after 0x60 = 96 ticks: one quarter in a division of 96, or
// 500 ms at the default tempo. The eight bytes fill 22..29, so a kEnd behind them has its delta
// time at 30 and its status at 31.
const std::string kNotes = bytes({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40});

// Offsets: the header chunk takes bytes 0..13, so the first track's tag is
// at 14 and its first event (a delta time) at 22.
//
// A tempo of one second a quarter (status at 23), then after 384 ticks a
// text event (31), a note with velocity 128 at tick 384 (36), and after 96
// more ticks the undefined status F1 (40): 480 ticks of 96 a quarter, 5000 ms.
const std::string kBadEvents = bytes({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // from 22
                                      0x83, 0x00, 0xFF, 0x01, 0x01, 0x41,        // from 29
                                      0x00, 0x90, 0x3C, 0x80,                    // from 35
                                      0x60, 0xF1});                              // from 39

// After 10 ticks a note with velocity 128 (status at 23), seven clean notes a
// tick apart in running status, and after one more tick another note with
// velocity 128 (its first data byte at 48): 714.28 ms and 1285.71 ms.
const std::string kTimesOfSevenths =
    bytes({0x0A, 0x90, 0x3C, 0x80}) +
    bytes({0x01, 0x3C, 0x40, 0x01, 0x3C, 0x40, 0x01, 0x3C, 0x40, 0x01, 0x3C,
           0x40, 0x01, 0x3C, 0x40, 0x01, 0x3C, 0x40, 0x01, 0x3C, 0x40}) +
    bytes({0x01, 0x3C, 0x80});

// 300 notes (1200 bytes) and the first byte of a delta time: the channel
// survey sees only the first 1024 bytes, so the decoder meets the end.
std::string notes_then_cut_delta() {
  std::string events;
  // The delta time is zero in all 300 notes, so the cut is still met at tick 0, 0 ms.
  for (int i = 0; i < 300; ++i) events += bytes({0x00, 0x90, 0x3C, 0x40});
  // The top bit of 0x81 promises another byte of the delta time, and the track has none. The
  // problem is expected where that delta time begins, not one byte later where the data runs out.
  return Smf::header(0, 1, 96) + Smf::track(events + bytes({0x81}));
}

// One file and the text expected for it. The content is a std::string because MIDI data holds zero
// bytes, which would end a C string.
struct LocationCase {
  const char* what;
  std::string content;
  std::string lines;  // what --all lists
};

// Two tests loop over these files, so a new case is checked both for its listing and for an
// unchanged verdict. Offsets count from the start of the file, garbage included: 20 stray bytes
// move the header's tag to 20. Times are cut to whole milliseconds, not rounded: 18 ticks of 500 /
// 7 ms are 1285.71 ms and print as 1285, while adding up ticks already cut to 71 ms would give
// 1278.
std::vector<LocationCase> location_cases() {
  // A bad note is listed at its status byte, or at its first data byte in running status, but a
  // long pause or a cut delta time where the delta time begins. A problem of a whole chunk names
  // the chunk's first byte and has no tick or time.
  return {
      {"clean file", Smf::single_track(kNotes), ""},
      {"before the header: the garbage begins at 0, the header's own warning at its tag",
       std::string(20, 'x') + Smf::header(0, 2, 96) + Smf::empty_track() + Smf::empty_track(),
       "  before the header, byte 0 (0x0): warning: 20 bytes garbage at beginning of file [-10]\n"
       "  header, byte 20 (0x14): warning: wrong midi type [-6]\n"},
      {"in the header: format 3", Smf::header(3, 1, 96) + Smf::empty_track(),
       "  header, byte 0 (0x0): error: invalid midi version [9]\n"},
      {"no header at all, read for its name", "0123456789",
       "  header, byte 0 (0x0): error: missing midi header MThd [10]\n"},
      {"a bad event inside a track, with the warning before it",
       Smf::header(0, 1, 96) + Smf::track(kBadEvents + kEnd),
       "  track 1, byte 36 (0x24), tick 384, 4000 ms: warning: invalid note velocity used [-2]\n"
       "  track 1, byte 40 (0x28), tick 480, 5000 ms: error: unexpected command byte F1 [4]\n"},
      {"the time of a division that does not divide the tempo: 500 / 7 ms a tick, summed exactly",
       Smf::header(0, 1, 7) + Smf::track(kTimesOfSevenths + kEnd),
       "  track 1, byte 23 (0x17), tick 10, 714 ms: warning: invalid note velocity used [-2]\n"
       "  track 1, byte 48 (0x30), tick 18, 1285 ms: warning: invalid note velocity used [-2]\n"},
      {"three stray bytes after the end-of-track event: the event at 31 holds them",
       Smf::header(0, 1, 96) + Smf::track(kNotes + kEnd + "abc"),
       "  track 1, byte 31 (0x1F), tick 96, 500 ms: warning: 3 bytes garbage at end of track 1 "
       "[-10]\n"},
      {"a delta time of 2^24 ticks: the pause begins at its delta time, byte 26",
       Smf::header(0, 1, 96) +
           Smf::track(bytes({0x00, 0x90, 0x3C, 0x40, 0x88, 0x80, 0x80, 0x00, 0x80, 0x3C, 0x40}) +
                      kEnd),
       "  track 1, byte 26 (0x1A), tick 0, 0 ms: warning: Unrealistic large pause found [-3]\n"},
      {"the file ends inside a delta time that begins at 22 + 1200, met by two reads: listed once",
       notes_then_cut_delta(),
       "  track 1, byte 1222 (0x4C6), tick 0, 0 ms: error: unexpected end of file [7]\n"},
      {"the channel survey meets the same end: the track chunk holds it, listed once",
       Smf::header(0, 1, 96) + Smf::track(bytes({0x00, 0x90, 0x3C, 0x40, 0x81})),
       "  track 1, byte 14 (0xE): error: unexpected end of file [7]\n"},
      {"data after the last track, which ends at 34", Smf::single_track(kNotes) + "0123456789",
       "  after the last track, byte 34 (0x22): warning: 10 bytes garbage at end of file [-10]\n"},
      {"a truncated track: the last track's length runs past the end of the file",
       Smf::header(0, 1, 96) + Smf::track(kNotes + kEnd, 100),
       "  track 1, byte 14 (0xE): error: unexpected end of file [7]\n"},
      {"the second of three tracks declares 1000 bytes, past the end of the file: its own "
       "chunk at 26 is blamed, not a third track far beyond the end",
       Smf::header(1, 3, 96) + Smf::empty_track() + Smf::track(kEnd, 1000) + Smf::empty_track(),
       "  track 2, byte 26 (0x1A): error: unexpected end of file [7]\n"
       "  track 2, byte 26 (0x1A): error: missing midi track MTrk [6]\n"},
      {"three tracks declared, two present: the third is missing at 38",
       Smf::header(1, 3, 96) + Smf::empty_track() + Smf::empty_track(),
       "  track 3, byte 38 (0x26): error: unexpected end of file [7]\n"
       "  track 3, byte 38 (0x26): error: missing midi track MTrk [6]\n"},
      {"the second chunk is not a track", Smf::header(1, 2, 96) + Smf::empty_track() + "JUNKJUNK",
       "  track 2, byte 26 (0x1A): error: missing midi track MTrk [6]\n"},
      {"the first chunk after the header is not a track",
       Smf::header(0, 1, 96) + "JUNK" + test_support::be32(4) + kEnd,
       "  track 1, byte 14 (0xE): error: missing midi track MTrk [6]\n"},
  };
}

// Joins the lines in the order the list holds them; problem_line brings its own line break.
// Comparing the joined text checks order and number too, so a problem listed twice fails its case.
std::string listed_lines(const FileJudgement& judgement) {
  std::string lines;
  for (const Problem& problem : judgement.problems.listed()) lines += problem_line(problem);
  return lines;
}

// Asks judge_path to keep the problems it meets; the other options stay at their defaults.
constexpr CheckOptions kListed{.all = true};

class ProblemLocations : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so no test sees another's directory.
  // Within a test the cases reuse one file name and rely on write replacing the content before it.
  test_support::TempDir dir_;
};

TEST_F(ProblemLocations, EachKindOfProblemAtItsOffsetAndTick) {
  for (const LocationCase& c : location_cases()) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_.write("case.mid", c.content);
    const FileJudgement judgement = judge_path(path, kListed);
    // A failure here ends the loop and skips the later cases, while the EXPECT checks below let
    // them run.
    ASSERT_EQ(judgement.outcome, FileJudgement::Outcome::judged);
    EXPECT_EQ(listed_lines(judgement), c.lines);
    // Nothing may have been dropped from the list, or the lines compared above would not be the
    // whole result.
    EXPECT_EQ(judgement.problems.omitted(), 0u);
  }
}

TEST_F(ProblemLocations, ListingChangesNoVerdict) {
  for (const LocationCase& c : location_cases()) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_.write("case.mid", c.content);
    const FileJudgement listed = judge_path(path, kListed);
    // The same file on disk is judged again, so only the options can make the two results differ.
    const FileJudgement plain = judge_path(path, CheckOptions{});
    EXPECT_EQ(listed.code, plain.code);
    EXPECT_EQ(listed.message, plain.message);
    EXPECT_TRUE(plain.problems.listed().empty()) << "nothing is kept unless asked for";
  }
}

TEST_F(ProblemLocations, KeepsTheFirstHundredAndCountsTheRest) {
  std::string events;
  // Only the note value is out of range: 0x80 is 128, while the velocity 0x40 is valid. An event
  // thus gives one problem, 150 in all, of which 100 are kept and 50 counted.
  for (int i = 0; i < 150; ++i) events += bytes({0x00, 0x90, 0x80, 0x40});  // note 128
  const std::string path = dir_.write("many.mid", Smf::single_track(events));
  const FileJudgement judgement = judge_path(path, kListed);
  // This has to be an ASSERT: back() below needs a list that is not empty.
  ASSERT_EQ(judgement.problems.listed().size(), ProblemList::kLimit);
  EXPECT_EQ(judgement.problems.omitted(), 50u);
  EXPECT_EQ(problem_line(judgement.problems.listed().back()),
            "  track 1, byte 419 (0x1A3), tick 0, 0 ms: warning: invalid note value used [-1]\n")
      << "the 100th note on begins at 22 + 99 * 4 + 1";
  EXPECT_EQ(omitted_line(judgement.problems.omitted()), "  ... 50 more problems\n");
  // One omitted problem takes the singular.
  EXPECT_EQ(omitted_line(1), "  ... 1 more problem\n");
}

TEST_F(ProblemLocations, DescribesTheExampleAndTheLargestOffset) {
  // Filled in by hand, so the largest offset can be described without a file of two gigabytes.
  Location where;
  where.place = Place::track;
  where.track = 2;
  where.offset = 6719;
  where.timed = true;
  where.tick = 1920;
  where.millis = 2000;
  EXPECT_EQ(describe_location(where), "track 2, byte 6719 (0x1A3F), tick 1920, 2000 ms");
  where.place = Place::after_tracks;
  where.offset = INT32_MAX;
  where.timed = false;
  // The track, tick and millis set above are still there; that they are not printed shows that
  // place and timed decide what appears.
  EXPECT_EQ(describe_location(where), "after the last track, byte 2147483647 (0x7FFFFFFF)");
}

}  // namespace
}  // namespace korvex
