// The verdict rules: how messages are ranked, and the checker's own checks
// on whole files built in the test.
#include "judge/midichecker.h"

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

struct RankCase {
  const char* text;
  int16_t rank;
};

TEST(Ranking, ErrorKeysInTableOrder) {
  const RankCase kCases[] = {
      {"missing midi header MThd", 10},
      {"illegal midi header", 15},
      {"invalid midi version", 9},
      {"missing midi track MTrk", 6},
      {"unexpected end of file", 7},
      {"end of sysex not found", 5},
      {"illegal midi command 3C", 8},
      {"unexpected command byte F1", 4},
      {"out of memory", 1},
      {"write error (maybe disk full)", 1},
      // The first key of the table found anywhere in the text decides.
      {"illegal midi header after missing midi header", 10},
      {"Unexpected End Of File", 1},  // keys are case-sensitive
  };
  for (const RankCase& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_rank(c.text), c.rank);
  }
}

TEST(Ranking, WarningKeysInTableOrder) {
  const RankCase kCases[] = {
      {"128 bytes garbage at beginning of file", -10},
      {"4 bytes garbage at end of track 1", -10},
      {"measure too short", -8},
      {"wrong midi type", -6},
      {"invalid control value used", -5},
      {"invalid program used", -4},
      {"Unrealistic large pause found", -3},
      {"invalid note value used", -1},
      {"invalid note velocity used", -2},
      {"midi event larger than internal bufsize ignored", -30},
  };
  for (const RankCase& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(warning_rank(c.text), c.rank);
  }
}

// Every kind the reader and the checker raise ranks as the text they raise
// it with would by its words, so that the codes are those of the keys.
TEST(Ranking, EachKindRanksAsItsText) {
  using plenkor::ProblemKind;
  struct KindCase {
    ProblemKind kind;
    const char* text;
    int16_t rank;
  };
  const KindCase kCases[] = {
      {ProblemKind::outofmemory, "out of memory", 1},
      {ProblemKind::writefailed, "write error (maybe disk full)", 1},
      {ProblemKind::unexpectedend, "unexpected end of file", 7},
      {ProblemKind::missingheader, "missing midi header MThd", 10},
      {ProblemKind::illegalheader, "illegal midi header", 15},
      {ProblemKind::invalidversion, "invalid midi version", 9},
      {ProblemKind::missingtrack, "missing midi track MTrk", 6},
      {ProblemKind::sysexnotfound, "end of sysex not found", 5},
      {ProblemKind::illegalcommand, "illegal midi command 3C", 8},
      {ProblemKind::unexpectedcommand, "unexpected command byte F1", 4},
      {ProblemKind::eventtoolarge, "midi event larger than internal bufsize ignored", -30},
      {ProblemKind::wrongtype, "wrong midi type", -6},
      {ProblemKind::garbage, "4 bytes garbage at end of track 1", -10},
      {ProblemKind::invalidnote, "invalid note value used", -1},
      {ProblemKind::invalidvelocity, "invalid note velocity used", -2},
      {ProblemKind::invalidcontrol, "invalid control value used", -5},
      {ProblemKind::invalidprogram, "invalid program used", -4},
      {ProblemKind::largepause, "Unrealistic large pause found", -3},
      {ProblemKind::measuretooshort, "measure too short", -8},
  };
  for (const KindCase& c : kCases) {
    SCOPED_TRACE(c.text);
    const bool is_error = plenkor::iserror(c.kind);
    EXPECT_EQ(rank_of(is_error, c.kind), c.rank);
    EXPECT_EQ(kind_of(is_error, c.text), c.rank == 1 || c.rank == -30 ? ProblemKind::none : c.kind);
    EXPECT_EQ(is_error ? error_rank(c.text) : warning_rank(c.text), c.rank);
  }
}

// A problem raised with its kind ranks by the kind, whatever its text says.
TEST(Ranking, AKindOutranksTheWordsOfItsText) {
  test_support::TempDir dir;
  MidiChecker checker((dir / "none").c_str());
  checker.report(plenkor::ProblemKind::invalidvelocity, "the velocity is too high");
  EXPECT_EQ(checker.code(), -2);
  checker.report(plenkor::ProblemKind::largepause, "invalid note value used, it seems");
  EXPECT_EQ(checker.code(), -2) << "-3 ranks below -2, whatever the words";
  EXPECT_STREQ(checker.message(), "the velocity is too high");
}

// Feeds the messages to a checker in order and shows what it keeps.
class RankingOrder : public ::testing::Test {
 protected:
  struct Report {
    bool is_error;
    const char* text;
  };
  std::string verdict(std::initializer_list<Report> reports) {
    MidiChecker checker((dir_ / "none").c_str());
    for (const Report& r : reports) {
      if (r.is_error) {
        checker.error(r.text);
      } else {
        checker.warning(r.text);
      }
    }
    return std::string(checker.message()) + " " + std::to_string(checker.code());
  }
  test_support::TempDir dir_;
};

TEST_F(RankingOrder, DecidesByRankAndKeepsTheEarlierOfEqualRanks) {
  EXPECT_EQ(verdict({}), " -32767") << "nothing reported: no verdict";
  EXPECT_EQ(verdict({{false, "wrong midi type"}, {false, "invalid note value used"}}),
            "invalid note value used -1")
      << "-1 outranks -6";
  EXPECT_EQ(verdict({{true, "out of memory"}, {true, "some other failure"}}), "out of memory 1")
      << "equal ranks: the first stays";
  EXPECT_EQ(verdict({{true, "out of memory"}, {true, "end of sysex not found"}}),
            "end of sysex not found 5");
  EXPECT_EQ(verdict({{true, "out of memory"}, {false, "invalid note value used"}}),
            "out of memory 1")
      << "a warning after an error is ignored";
  EXPECT_EQ(verdict({{false, "invalid note value used"}, {true, "out of memory"}}),
            "out of memory 1")
      << "any error outranks any warning";
  EXPECT_EQ(verdict({{false, "some note"}, {false, "another note"}}), "some note -30");
}

TEST_F(RankingOrder, CutsAMessageLongerThan255Characters) {
  const std::string longtext(300, 'x');
  MidiChecker checker((dir_ / "none").c_str());
  checker.error(longtext.c_str());
  EXPECT_EQ(std::string(checker.message()), longtext.substr(0, 255));
}

// A whole file through the checker, as the road of a file reads it.
struct FileCase {
  const char* what;
  std::string content;
  bool quick;
  const char* message;
  int16_t code;
};

const std::string kEnd = bytes({0x00, 0xFF, 0x2F, 0x00});
const std::string kNotes = bytes({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40});
// 4/4 at tick 0, then 3/4 at tick 1000 (96 ticks a quarter: 1000 mod 384 != 0).
const std::string kShortMeasure = bytes({0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, 0x87, 0x68,
                                         0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08});

// 4/4 at tick 0, 3/4 at tick 1536 (four bars of 384), 4/4 at tick 1824 (one
// bar of 288 later); 1824 is no whole number of 288-tick bars from 0.
const std::string kChangingMeasures =
    bytes({0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, 0x8C, 0x00, 0xFF, 0x58, 0x04,
           0x03, 0x02, 0x18, 0x08, 0x82, 0x20, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});
// The same with the third signature at tick 1728: six bars of 288 from 0, but
// 192 ticks after the 3/4 signature.
const std::string kOffTheThreeFourBar =
    bytes({0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, 0x8C, 0x00, 0xFF, 0x58, 0x04,
           0x03, 0x02, 0x18, 0x08, 0x81, 0x40, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08});

// A system exclusive message without a length field (43 is taken as one, and
// the byte it points at is no F7) whose F7 lies 1,504 bytes on, past what the
// 1024-byte window holds, then a note.
std::string long_unsized_sysex() {
  return bytes({0x00, 0xF0, 0x43, 0x10, 0x4C}) + std::string(1500, '\x01') +
         bytes({0xF7, 0x00, 0x90, 0x3C, 0x40});
}

// A header of format 1 counting `count` tracks, and as many empty tracks.
std::string tracks(uint16_t count) {
  std::string file = Smf::header(1, count, 96);
  for (int i = 0; i < count; ++i) file += Smf::empty_track();
  return file;
}

const std::string kTwoTracks = Smf::track(kNotes + kEnd) + Smf::empty_track();

std::vector<FileCase> file_cases() {
  return {
      {"clean file", Smf::single_track(kNotes), false, "", kNoVerdict},
      {"header found at offset 128", std::string(128, 'x') + Smf::single_track(kNotes), false,
       "128 bytes garbage at beginning of file", -10},
      {"three tracks declared, two present",
       Smf::header(1, 3, 96) + Smf::empty_track() + Smf::empty_track(), false,
       "unexpected end of file", 7},
      {"first of two tracks followed by something else",
       Smf::header(1, 2, 96) + Smf::empty_track() + "JUNKJUNK", false, "missing midi track MTrk",
       6},
      {"last track runs past the end of the file",
       Smf::header(0, 1, 96) + Smf::track(kNotes + kEnd, 100), false, "unexpected end of file", 7},
      {"data byte at track start, quick mode decodes nothing",
       Smf::header(0, 1, 96) + Smf::track(bytes({0x00, 0x3C, 0x40}) + kEnd), true, "", kNoVerdict},
      {"data byte at track start",
       Smf::header(0, 1, 96) + Smf::track(bytes({0x00, 0x3C, 0x40}) + kEnd), false,
       "illegal midi command 3C", 8},
      {"format 3", Smf::header(3, 1, 96) + Smf::empty_track(), false, "invalid midi version", 9},
      {"header length 5", Smf::header(0, 1, 96, 5) + Smf::empty_track(), false,
       "illegal midi header", 15},
      {"format 0 with two tracks and a note out of range",
       Smf::header(0, 2, 96) + Smf::empty_track() +
           Smf::track(bytes({0x00, 0x90, 0x80, 0x40}) + kEnd),
       false, "invalid note value used", -1},
      {"time signature off the measure", Smf::single_track(kShortMeasure), false,
       "measure too short", -8},
      {"time signature exponent 16 turns the measure check off",
       Smf::single_track(bytes({0x00, 0xFF, 0x58, 0x04, 0x04, 0x10, 0x18, 0x08, 0x87, 0x68, 0xFF,
                                0x58, 0x04, 0x03, 0x02, 0x18, 0x08})),
       false, "", kNoVerdict},
      {"time signatures of other tracks are not checked",
       Smf::header(1, 2, 96) + Smf::empty_track() + Smf::track(kShortMeasure + kEnd), false, "",
       kNoVerdict},
      {"velocity out of range", Smf::single_track(bytes({0x00, 0x90, 0x3C, 0x80})), false,
       "invalid note velocity used", -2},
      {"each time signature is measured from the one before", Smf::single_track(kChangingMeasures),
       false, "", kNoVerdict},
      {"a time signature on a bar counted from the start but not from the signature before",
       Smf::single_track(kOffTheThreeFourBar), false, "measure too short", -8},
      {"a system exclusive message whose closing byte lies past the window",
       Smf::single_track(long_unsized_sysex()), false, "", kNoVerdict},
      // After the end of the track, an event that does not end inside its
      // chunk is not decoded: its bytes are the garbage warned of.
      {"the last track's end of track followed by bytes that end no event",
       Smf::header(1, 2, 96) + Smf::empty_track() + Smf::track(kEnd + bytes({0xAA, 0xBB, 0xCC})),
       false, "3 bytes garbage at end of track 2", -10},
      {"a first track's end of track followed by bytes that end no event",
       Smf::header(1, 2, 96) + Smf::track(kEnd + bytes({0xAA, 0xBB, 0xCC})) + Smf::empty_track(),
       false, "3 bytes garbage at end of track 1", -10},
      {"an undefined status after the end of track is still decoded",
       Smf::header(0, 1, 96) + Smf::track(kEnd + bytes({0x00, 0xF1})), false,
       "unexpected command byte F1", 4},
      {"32768 tracks: the count is unsigned", tracks(32768), false, "", kNoVerdict},
      {"65535 tracks", tracks(65535), false, "", kNoVerdict},
      // Positions never wrap: a length that runs past the end of the file is
      // the end of the file, wherever it would lead back to.
      {"header length 0x7FFFFFF8", Smf::header(1, 2, 96, 0x7FFFFFF8) + kTwoTracks, false,
       "unexpected end of file", 7},
      {"header length 0xFFFFFFF0", Smf::header(1, 2, 96, 0xFFFFFFF0) + kTwoTracks, false,
       "unexpected end of file", 7},
      {"header length 0xFFFFFFF0 and no track", Smf::header(1, 0, 96, 0xFFFFFFF0), false,
       "unexpected end of file", 7},
      {"first track length 0xFFFFFFF0",
       Smf::header(1, 2, 96) + Smf::track(kNotes + kEnd, 0xFFFFFFF0) + Smf::empty_track(), false,
       "unexpected end of file", 7},
      {"last track length 0xFFFFFFF0",
       Smf::header(1, 2, 96) + Smf::track(kNotes + kEnd) + Smf::track(kEnd, 0xFFFFFFF0), false,
       "unexpected end of file", 7},
      {"last track length 0xFFFFFFF0, quick mode",
       Smf::header(1, 2, 96) + Smf::track(kNotes + kEnd) + Smf::track(kEnd, 0xFFFFFFF0), true,
       "unexpected end of file", 7},
  };
}

class CheckerFiles : public ::testing::Test {
 protected:
  test_support::TempDir dir_;
};

TEST_F(CheckerFiles, VerdictOfEachFile) {
  for (const FileCase& c : file_cases()) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_.write("case.mid", c.content);
    CheckOptions options;
    options.quick = c.quick;
    const FileJudgement judgement = judge_path(path, options);
    ASSERT_EQ(judgement.outcome, FileJudgement::Outcome::judged);
    EXPECT_EQ(judgement.message, c.message);
    EXPECT_EQ(judgement.code, c.code);
  }
}

}  // namespace
}  // namespace korvex
