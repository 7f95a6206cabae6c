// The mender's edits and the copies they make, on files built in code: each
// repair, damaged copies of sound files whose originals are known, and the
// problems that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "judge/judge_stream.h"
#include "platform/readstream.h"
#include "repair/repair.h"
#include "support/smf_builder.h"

namespace korvex {
namespace {

using test_support::bytes;
using test_support::Smf;

const std::string kNotes = bytes({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40});
const std::string kEnd = bytes({0x00, 0xFF, 0x2F, 0x00});
const std::string kTrack = kNotes + kEnd;

// Two sound tracks of format 1.
std::string sound_file() { return Smf::header(1, 2, 96) + Smf::track(kTrack) + Smf::track(kTrack); }

// What korvex makes of `file` under --repair: judged, then mended.
RepairOutcome repair_of(const std::string& file) {
  std::FILE* stream = std::tmpfile();
  std::fwrite(file.data(), 1, file.size(), stream);
  std::fflush(stream);
  CheckOptions options;
  options.repair = true;
  const FileJudgement judgement = judge_stream("x.mid", stream, -1, options);
  RepairOutcome repair;
  if (!judgement.message.empty())
    repair = mend_stream(stream, judgement.message, judgement.problems);
  std::fclose(stream);
  return repair;
}

// The same for `file` held in memory: judged and mended where it lies.
RepairOutcome repair_of_held(const std::string& file) {
  MemorySource source(file.data(), file.size());
  const ReadStream stream = open_source_stream(source);
  CheckOptions options;
  options.repair = true;
  const FileJudgement judgement = judge_stream("x.mid", stream.get(), -1, options);
  if (judgement.message.empty()) return {};
  return mend_bytes(file.data(), file.size(), judgement.message, judgement.problems);
}

// The copy the edits of `repair` make of `file`.
std::string copy_of(const std::string& file, const RepairOutcome& repair) {
  return apply_edits(file, repair.edits);
}

// A header of format 1 counting `count` tracks, and as many of them.
std::string tracks(uint16_t count) {
  std::string file = Smf::header(1, count, 96);
  for (int i = 0; i < count; ++i) file += Smf::track(kTrack);
  return file;
}

struct MendCase {
  const char* damage;
  std::string file;
  std::string mended;
  size_t edits;
};

TEST(Mender, EachRepairMakesTheFileWhole) {
  const std::string sound = sound_file();
  const std::string track1 = Smf::track(kTrack);
  const MendCase kCases[] = {
      {"data before the header", std::string(100, 'x') + sound, sound, 1},
      {"bytes after the last track", sound + "0123456789", sound, 1},
      {"a web server's footer after the last track", sound + "\r\n</body></html>\r\n", sound, 1},
      {"bytes after an end-of-track event inside its chunk",
       Smf::header(1, 2, 96) + Smf::track(kTrack + "abcd") + track1, sound, 2},
      {"a track length too short", Smf::header(1, 2, 96) + Smf::track(kTrack, 10) + track1, sound,
       1},
      {"a track length too long", Smf::header(1, 2, 96) + Smf::track(kTrack, 15) + track1, sound,
       1},
      {"the last track's length past the end of the file",
       Smf::header(1, 2, 96) + track1 + Smf::track(kTrack, 1000), sound, 1},
      {"the last track's length too short", Smf::header(1, 2, 96) + track1 + Smf::track(kTrack, 6),
       sound, 1},
      {"a track without an end-of-track event, and garbage after the last track",
       Smf::header(1, 2, 96) + Smf::track(kNotes) + track1 + "zz", sound, 3},
      {"a header that counts 3 tracks of 2", Smf::header(1, 3, 96) + track1 + track1, sound, 1},
      {"a header that counts 1 track of 2", Smf::header(1, 1, 96) + track1 + track1, sound, 1},
      {"format 0 with two tracks", Smf::header(0, 2, 96) + track1 + track1, sound, 1},
      {"an XF information chunk after the last track is kept, garbage before the header cut",
       "junk" + sound + "XFIH" + std::string(20, '\0'), sound + "XFIH" + std::string(20, '\0'), 1},
      {"a file cut off inside a track's head", sound + "MTr", sound, 1},
      // A control change's cut goes unreported by the reading: the mender
      // still sees the incomplete last event.
      {"a control change cut after its controller by the end of the file",
       Smf::header(0, 1, 96) + Smf::track(kNotes + bytes({0x00, 0xB0, 0x07}), 15),
       Smf::single_track(kNotes), 3},
      {"a note cut after its status by the end of the file",
       Smf::header(0, 1, 96) + Smf::track(kNotes + bytes({0x00, 0x90}), 14),
       Smf::single_track(kNotes), 3},
      {"a running status message cut after its first data byte",
       Smf::header(0, 1, 96) + Smf::track(kNotes + bytes({0x00, 0x3C}), 14),
       Smf::single_track(kNotes), 3},
      {"32768 tracks and garbage after the last: the count is unsigned and stays",
       tracks(32768) + "zz", tracks(32768), 1},
  };
  for (const MendCase& c : kCases) {
    SCOPED_TRACE(c.damage);
    const RepairOutcome repair = repair_of(c.file);
    ASSERT_EQ(repair.state, RepairOutcome::State::mended) << repair.reason;
    EXPECT_EQ(copy_of(c.file, repair), c.mended);
    EXPECT_EQ(repair.edits.size(), c.edits);
    // The same file held in memory is mended alike.
    const RepairOutcome held = repair_of_held(c.file);
    ASSERT_EQ(held.state, RepairOutcome::State::mended) << held.reason;
    EXPECT_EQ(copy_of(c.file, held), c.mended);
    EXPECT_EQ(held.original.size, static_cast<int64_t>(c.file.size()));
  }
}

// A sound file of several tracks cut at every byte of its last track: the
// copy holds exactly the events before the cut, closed, and counts the
// tracks present.
TEST(Mender, TruncationKeepsEveryWholeEventBeforeTheCut) {
  const std::string events = kNotes +
                             bytes({0x10, 0xC0, 0x05, 0x10, 0xFF, 0x01, 0x03, 'a', 'b', 'c', 0x81,
                                    0x00, 0x90, 0x40, 0x40}) +
                             kEnd;
  // Where each event of the last track ends, from the start of its data.
  const size_t kEventEnds[] = {4, 8, 11, 18, 23};
  const std::string head = Smf::header(1, 3, 96) + Smf::track(kTrack);
  const std::string original = head + Smf::track(events) + Smf::track(kTrack);
  const size_t data = head.size() + 8;
  for (size_t cut = data; cut < data + events.size() - 1; ++cut) {
    SCOPED_TRACE("cut at byte " + std::to_string(cut));
    size_t whole = 0;
    for (size_t end : kEventEnds) {
      if (data + end <= cut) whole = end;
    }
    const std::string file = original.substr(0, cut);
    const RepairOutcome repair = repair_of(file);
    ASSERT_EQ(repair.state, RepairOutcome::State::mended) << repair.reason;
    EXPECT_EQ(copy_of(file, repair), Smf::header(1, 2, 96) + Smf::track(kTrack) +
                                         Smf::track(events.substr(0, whole) + kEnd));
  }
}

TEST(Mender, EditsSayWhatWhereAndWhy) {
  const RepairOutcome repair =
      repair_of(Smf::header(1, 2, 96) + Smf::track(kTrack + "ab") + Smf::track(kTrack));
  ASSERT_EQ(repair.state, RepairOutcome::State::mended);
  ASSERT_EQ(repair.edits.size(), 2u);
  const Edit& length = repair.edits[0];
  EXPECT_EQ(length.action, Edit::Action::set);
  EXPECT_EQ(length.offset, 18);
  EXPECT_EQ(length.old_value, 14u);
  EXPECT_EQ(length.new_value, 12u);
  EXPECT_EQ(length.field, "the length of track 1");
  const Edit& cut = repair.edits[1];
  EXPECT_EQ(cut.action, Edit::Action::cut);
  EXPECT_EQ(cut.offset, 34);
  EXPECT_EQ(cut.length, 2);
  EXPECT_EQ(cut.kind, plenkor::ProblemKind::garbage);
  EXPECT_EQ(cut.why, "data after the end-of-track event of track 1");
}

TEST(Mender, RefusesWhatItCannotMendWithTheReason) {
  struct Case {
    const char* problem;
    std::string file;
    std::string reason;
  };
  const Case kCases[] = {
      {"a data byte where a status is due",
       Smf::header(0, 1, 96) + Smf::track(bytes({0x00, 0x3C, 0x40}) + kEnd),
       "illegal midi command 3C in track 1"},
      {"a system exclusive message without its end",
       Smf::header(0, 1, 96) + Smf::track(bytes({0x00, 0xF0, 0x03, 0x01, 0x02, 0x03}) + kEnd),
       "end of sysex not found in track 1"},
      {"a foreign chunk in place of the second track",
       Smf::header(1, 2, 96) + Smf::track(kTrack) + "RIFF" + std::string(12, 'x'),
       "no track chunk where track 2 should begin"},
      {"a note out of range, which no edit of the framing mends",
       Smf::single_track(bytes({0x00, 0x90, 0x3C, 0x40, 0x00, 0x90, 0x3C, 0x80})),
       "invalid note velocity used in track 1"},
      {"a measure cut short", Smf::single_track(bytes({0x10, 0xFF, 0x58, 0x04, 3, 2, 24, 8})),
       "measure too short cannot be mended"},
      {"no header at all", std::string(40, 'x') + ".mid", "missing midi header MThd"},
      // An .rmi file: a bare copy under its name would lose the wrapper.
      {"a RIFF RMID wrapper around a sound file",
       "RIFF" + bytes({0x3A, 0, 0, 0}) + "RMIDdata" + bytes({0x2E, 0, 0, 0}) + sound_file(),
       "a RIFF RMID wrapper holds it, which a copy would lose"},
      // Found by fuzzing: a header whose length field claims some 4 GB put
      // the mender's edits out of order, and applying them stopped korvex.
      {"a header length that leads nowhere",
       "MThd" + bytes({0xFF, 0xFF, 0xFF, 0xF9, 0x00, 0x00, 0xFF, 0xFF, 0x01, 0xE0}),
       "the header chunk runs past the end of the file"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.problem);
    const RepairOutcome repair = repair_of(c.file);
    EXPECT_EQ(repair.state, RepairOutcome::State::refused);
    EXPECT_EQ(repair.reason, c.reason);
    EXPECT_TRUE(repair.edits.empty());
  }
}

// Each edit's action, place and kind, which the proof of a copy relies on
// (a copy may not keep a problem of the kind an edit mends), and the
// boundary of a cut-off track: the last whole event kept, an incomplete one
// cut from its delta time on (the length, which the closed track then
// fills, is left as it is).
TEST(Mender, EachEditHasItsActionPlaceAndKind) {
  using plenkor::ProblemKind;
  struct Expected {
    Edit::Action action;
    int32_t offset;
    int32_t length;
    ProblemKind kind;
  };
  struct Case {
    const char* damage;
    std::string file;
    std::vector<Expected> edits;
  };
  const std::string sound = sound_file();
  const std::string track1 = Smf::track(kTrack);
  const std::string one = Smf::header(0, 1, 96);
  const Case kCases[] = {
      {"data before the header", "ab" + sound, {{Edit::Action::cut, 0, 2, ProblemKind::garbage}}},
      {"data after the last track",
       sound + "ab",
       {{Edit::Action::cut, 54, 2, ProblemKind::garbage}}},
      {"a track length too long where the next track begins",
       Smf::header(1, 2, 96) + Smf::track(kTrack, 15) + track1,
       {{Edit::Action::set, 18, 4, ProblemKind::missingtrack}}},
      {"the last track's length past the end of the file",
       Smf::header(1, 2, 96) + track1 + Smf::track(kTrack, 1000),
       {{Edit::Action::set, 38, 4, ProblemKind::unexpectedend}}},
      {"the last track's length too short",
       Smf::header(1, 2, 96) + track1 + Smf::track(kTrack, 6),
       {{Edit::Action::set, 38, 4, ProblemKind::garbage}}},
      {"a track without an end-of-track event, and garbage after the last track",
       Smf::header(1, 2, 96) + Smf::track(kNotes) + track1 + "zz",
       {{Edit::Action::set, 18, 4, ProblemKind::none},
        {Edit::Action::append, 30, 4, ProblemKind::none},
        {Edit::Action::cut, 50, 2, ProblemKind::garbage}}},
      {"a header that counts 3 tracks of 2",
       Smf::header(1, 3, 96) + track1 + track1,
       {{Edit::Action::set, 10, 2, ProblemKind::unexpectedend}}},
      {"a header that counts 1 track of 2",
       Smf::header(1, 1, 96) + track1 + track1,
       {{Edit::Action::set, 10, 2, ProblemKind::garbage}}},
      {"format 0 with two tracks",
       Smf::header(0, 2, 96) + track1 + track1,
       {{Edit::Action::set, 8, 2, ProblemKind::wrongtype}}},
      {"a track chunk's head cut off after the last track",
       sound + "MTr",
       {{Edit::Action::cut, 54, 3, ProblemKind::garbage}}},
      {"cut right after a whole event: nothing to cut",
       one + Smf::track(kNotes + kEnd).substr(0, 16),
       {{Edit::Action::append, 30, 4, ProblemKind::unexpectedend}}},
      {"cut one byte later: the delta time of the next event cut",
       one + Smf::track(kNotes + kEnd).substr(0, 17),
       {{Edit::Action::append, 30, 4, ProblemKind::unexpectedend},
        {Edit::Action::cut, 30, 1, ProblemKind::unexpectedend}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.damage);
    const RepairOutcome repair = repair_of(c.file);
    ASSERT_EQ(repair.state, RepairOutcome::State::mended) << repair.reason;
    ASSERT_EQ(repair.edits.size(), c.edits.size());
    for (size_t i = 0; i < c.edits.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(repair.edits[i].action, c.edits[i].action);
      EXPECT_EQ(repair.edits[i].offset, c.edits[i].offset);
      EXPECT_EQ(repair.edits[i].length, c.edits[i].length);
      EXPECT_EQ(repair.edits[i].kind, c.edits[i].kind);
    }
  }
}

// The copy streamed from its original is the copy built whole, read in
// pieces of any size from any place.
TEST(Mender, AStreamedCopyIsTheCopyBuiltWhole) {
  const std::string original = "junk" + sound_file() + "tail";
  const RepairOutcome repair = repair_of(original);
  ASSERT_EQ(repair.state, RepairOutcome::State::mended);
  const std::string whole = copy_of(original, repair);
  const CopyReader reader(copy_pieces(repair.edits, static_cast<int64_t>(original.size())),
                          [&](int64_t from, char* out, size_t length) {
                            original.copy(out, length, static_cast<size_t>(from));
                            return true;
                          });
  ASSERT_EQ(reader.size(), static_cast<int64_t>(whole.size()));
  for (size_t piece : {1u, 3u, 7u, 64u}) {
    for (size_t at = 0; at < whole.size(); ++at) {
      std::string got(piece, '\0');
      const int64_t n = reader.read(static_cast<int64_t>(at), got.data(), piece);
      ASSERT_EQ(n, static_cast<int64_t>(std::min(piece, whole.size() - at)));
      EXPECT_EQ(got.substr(0, static_cast<size_t>(n)), whole.substr(at, piece)) << at;
    }
  }
}

TEST(Mender, SoundFilesAreNotMended) {
  EXPECT_EQ(repair_of(sound_file()).state, RepairOutcome::State::none);
}

}  // namespace
}  // namespace korvex
