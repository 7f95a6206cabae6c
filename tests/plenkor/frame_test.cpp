// The frame of a file: finding and checking the header chunk, walking the
// track chunks by their declared lengths, the track loop and the handlers
// that steer it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plenkor/midi_builder.h"
#include "plenkor/recording_reader.h"

namespace plenkor {
namespace {

using test::Bytes;
using test::RecordingReader;
using test::SmfBuilder;
using test::TempFile;

// A delta time of zero, then the end of track meta event with length zero: the shortest track used
// here, four bytes. Hence the 4 in its trackstart line, and the -1 behind it, since it holds no
// channel message.
const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};
// Note on and, through running status, note off on channel 0, then the end.
const Bytes kNotePair = {0x00, 0x90, 0x3C, 0x40, 0x00, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};

// Fits kEndOfTrack only as the first track, because the track number is part of two lines; rows
// that place the same bytes second spell the calls out again with 2.
const char* const kOneTrackLog =
    "trackstart(1,4,-1)\n"
    "deltatime(0)\n"
    "endoftrack()\n"
    "trackend(1)\n";
// The calls for the events of kNotePair, without trackstart and trackend, which each row adds with
// its own track number. The second note has velocity 0 and no status byte of its own, and is
// expected as noteoff(0,60,0), not as a note on.
const char* const kNoteTrackLog =
    "deltatime(0)\n"
    "noteon(0,60,64)\n"
    "deltatime(0)\n"
    "noteoff(0,60,0)\n"
    "deltatime(0)\n"
    "endoftrack()\n";

// One file and everything that reading it must produce. The log is compared as a whole, so a call
// that is missing, added, reordered or given another argument fails the row.
struct FrameCase {
  const char* label;
  Bytes file;
  // Independent of the log: a failed read keeps the calls made before it failed, and a read that
  // reports errors can still return true, as in the row whose file ends inside an event of the
  // last track.
  bool read;  // what readmidi returns
  std::string log;
  // Last and defaulted, so that a row may leave it out and run with no option set; only the
  // skipevents row gives it.
  uint16_t options = 0;
};

// Runs each file through readmidi with a fresh reader and compares both the result and the full
// sequence of handler calls.
TEST(Frame, ReadsHeaderAndTracks) {
  // The declared chunk length, not the last event read, decides where the next track is looked
  // for. In the row with a declared length of 4, the text event claims 5 bytes and takes 4D 54 72
  // 6B 00, the next chunk's tag and first length byte, yet track 2 is still read whole. The two
  // long delta times sit on either side of a limit: 88 80 80 00 is 8 * 2^21 = 16777216 and gives
  // largepause, while 87 FF FF 7F is one tick less and is passed to deltatime.
  const FrameCase kCases[] = {
      {"two tracks", SmfBuilder().header(1, 2, 96).track(kEndOfTrack).track(kNotePair).bytes(),
       true,
       std::string("header(1,2,96)\n") + kOneTrackLog + "trackstart(2,11,0)\n" + kNoteTrackLog +
           "trackend(2)\nendofmidi()\n"},
      {"100 bytes of other data before the header",
       SmfBuilder().garbage(100, 0x20).header(0, 1, 96).track(kEndOfTrack).bytes(), true,
       std::string("header(0,1,96)\n") + kOneTrackLog + "endofmidi()\n"},
      {"header length 10: four extra bytes skipped",
       SmfBuilder().header(0, 1, 96, 4).track(kEndOfTrack).bytes(), true,
       std::string("header(0,1,96)\n") + kOneTrackLog + "endofmidi()\n"},
      {"header length 5", SmfBuilder().headerwithlength(5, 0, 1, 96).track(kEndOfTrack).bytes(),
       false, "error(illegal midi header)\n"},
      // Positions never wrap: the first track is looked for past the end of
      // the file, not 7 bytes after the tag.
      {"header length 0xFFFFFFFF passes, and runs past the end of the file",
       SmfBuilder().headerwithlength(0xFFFFFFFF, 0, 1, 96).track(kEndOfTrack).bytes(), false,
       "header(0,1,96)\nerror(unexpected end of file)\nerror(missing midi track MTrk)\n"},
      {"header length 0x7FFFFFF8 runs past the end of the file",
       SmfBuilder().headerwithlength(0x7FFFFFF8, 1, 1, 96).track(kEndOfTrack).bytes(), false,
       "header(1,1,96)\nerror(unexpected end of file)\nerror(missing midi track MTrk)\n"},
      {"a header past the end of the file and no track",
       SmfBuilder().headerwithlength(0xFFFFFFF0, 1, 0, 96).bytes(), false,
       "header(1,0,96)\nerror(unexpected end of file)\n"},
      {"format 3", SmfBuilder().header(3, 1, 96).track(kEndOfTrack).bytes(), false,
       "error(invalid midi version)\n"},
      {"format 0xFFFF is -1", SmfBuilder().header(0xFFFF, 1, 96).track(kEndOfTrack).bytes(), false,
       "error(invalid midi version)\n"},
      {"format 2", SmfBuilder().header(2, 1, 96).track(kEndOfTrack).bytes(), true,
       std::string("header(2,1,96)\n") + kOneTrackLog + "endofmidi()\n"},
      {"format 0 with two tracks warns and reads both",
       SmfBuilder().header(0, 2, 96).track(kEndOfTrack).track(kEndOfTrack).bytes(), true,
       std::string("warning(wrong midi type)\nheader(0,2,96)\n") + kOneTrackLog +
           "trackstart(2,4,-1)\ndeltatime(0)\nendoftrack()\ntrackend(2)\nendofmidi()\n"},
      {"no track declared", SmfBuilder().header(1, 0, 96).bytes(), true,
       "header(1,0,96)\nendofmidi()\n"},
      {"the track count is unsigned: 32768 tracks are looked for",
       SmfBuilder().header(1, 0x8000, 96).track(kEndOfTrack).bytes(), false,
       std::string("header(1,32768,96)\n") + kOneTrackLog +
           "error(unexpected end of file)\nerror(missing midi track MTrk)\n"},
      {"no header at all", SmfBuilder().garbage(40, 0x4D).bytes(), false,
       "error(missing midi header MThd)\n"},
      {"file ends inside the header",
       SmfBuilder().raw({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}).bytes(), false,
       "error(unexpected end of file)\nerror(unexpected end of file)\n"
       "header(1,0,0)\n"},
      {"three tracks declared, two present, file ends",
       SmfBuilder().header(1, 3, 96).track(kEndOfTrack).track(kEndOfTrack).bytes(), false,
       std::string("header(1,3,96)\n") + kOneTrackLog +
           "trackstart(2,4,-1)\ndeltatime(0)\nendoftrack()\ntrackend(2)\n"
           "error(unexpected end of file)\nerror(missing midi track MTrk)\n"},
      {"three tracks declared, two present, other data follows",
       SmfBuilder()
           .header(1, 3, 96)
           .track(kEndOfTrack)
           .track(kEndOfTrack)
           .raw({'X', 'F', 'I', 'H', 0, 0, 0, 0})
           .bytes(),
       false,
       std::string("header(1,3,96)\n") + kOneTrackLog +
           "trackstart(2,4,-1)\ndeltatime(0)\nendoftrack()\ntrackend(2)\n"
           "error(missing midi track MTrk)\n"},
      {"an event runs past the declared end: next chunk at the declared end",
       SmfBuilder()
           .header(1, 2, 96)
           .trackwithlength(4, {0x00, 0xFF, 0x01, 0x05})
           .track(kEndOfTrack)
           .bytes(),
       true,
       "header(1,2,96)\ntrackstart(1,4,-1)\ndeltatime(0)\n"
       "textevent(01,5,text,4D 54 72 6B 00)\ntrackend(1)\n"
       "trackstart(2,4,-1)\ndeltatime(0)\nendoftrack()\ntrackend(2)\nendofmidi()\n"},
      {"end of track before the declared end: the rest is decoded",
       SmfBuilder()
           .header(0, 1, 96)
           .track({0x00, 0xFF, 0x2F, 0x00, 0x00, 0x90, 0x3C, 0x40})
           .bytes(),
       true,
       "header(0,1,96)\ntrackstart(1,8,0)\ndeltatime(0)\n"
       "warning(4 bytes garbage at end of track 1)\nendoftrack()\n"
       "deltatime(0)\nnoteon(0,60,64)\ntrackend(1)\nendofmidi()\n"},
      {"end of track, then bytes that end no event: they are not decoded",
       SmfBuilder().header(0, 1, 96).track({0x00, 0xFF, 0x2F, 0x00, 0xAA, 0xBB, 0xCC}).bytes(),
       true,
       "header(0,1,96)\ntrackstart(1,7,-1)\ndeltatime(0)\n"
       "warning(3 bytes garbage at end of track 1)\nendoftrack()\ntrackend(1)\nendofmidi()\n"},
      {"end of track, then a whole event and one the chunk's end cuts, in the first track",
       SmfBuilder()
           .header(1, 2, 96)
           .track({0x00, 0xFF, 0x2F, 0x00, 0x00, 0x90, 0x3C, 0x40, 0x00, 0x3E})
           .track(kEndOfTrack)
           .bytes(),
       true,
       "header(1,2,96)\ntrackstart(1,10,0)\ndeltatime(0)\n"
       "warning(6 bytes garbage at end of track 1)\nendoftrack()\n"
       "deltatime(0)\nnoteon(0,60,64)\ntrackend(1)\ntrackstart(2,4,-1)\ndeltatime(0)\n"
       "endoftrack()\ntrackend(2)\nendofmidi()\n"},
      {"end of track, then an undefined status inside the chunk: still decoded",
       SmfBuilder().header(0, 1, 96).track({0x00, 0xFF, 0x2F, 0x00, 0x00, 0xF1}).bytes(), false,
       "header(0,1,96)\ntrackstart(1,6,-1)\ndeltatime(0)\n"
       "warning(2 bytes garbage at end of track 1)\nendoftrack()\n"
       "deltatime(0)\nerror(unexpected command byte F1)\n"},
      {"file ends after an event of a track declared longer",
       SmfBuilder().header(0, 1, 96).trackwithlength(10, {0x00, 0x90, 0x3C, 0x40}).bytes(), false,
       "header(0,1,96)\ntrackstart(1,10,0)\ndeltatime(0)\nnoteon(0,60,64)\n"
       "error(unexpected end of file)\nerror(unexpected end of file)\ndeltatime(0)\n"},
      {// The channel survey meets the end of the file first: its reads report
       // it and raise the flags, so the track's events are skipped, and with
       // no track after it the file still reads to its end.
       "file ends inside an event of the last track",
       SmfBuilder()
           .header(0, 1, 96)
           .trackwithlength(10, {0x00, 0x90, 0x3C, 0x40, 0x00, 0x90, 0x3C})
           .bytes(),
       true,
       "header(0,1,96)\nerror(unexpected end of file)\nerror(unexpected end of file)\n"
       "trackstart(1,10,0)\ntrackend(1)\nendofmidi()\n"},
      {"a track that is not MTrk",
       SmfBuilder()
           .header(1, 2, 96)
           .track(kEndOfTrack)
           .raw({'M', 'T', 'r', 'x', 0, 0, 0, 0})
           .bytes(),
       false, std::string("header(1,2,96)\n") + kOneTrackLog + "error(missing midi track MTrk)\n"},
      {"delta time of 2^24 ticks: the rest of the track is skipped",
       SmfBuilder()
           .header(1, 2, 960)
           .track({0x88, 0x80, 0x80, 0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})
           .track(kEndOfTrack)
           .bytes(),
       true,
       "header(1,2,960)\ntrackstart(1,11,0)\nlargepause(16777216)\ntrackend(1)\n"
       "trackstart(2,4,-1)\ndeltatime(0)\nendoftrack()\ntrackend(2)\nendofmidi()\n"},
      {"delta time just below 2^24 ticks with ticks shorter than a millisecond",
       SmfBuilder().header(0, 1, 960).track({0x87, 0xFF, 0xFF, 0x7F, 0x90, 0x3C, 0x40}).bytes(),
       true,
       "header(0,1,960)\ntrackstart(1,7,0)\ndeltatime(16777215)\nnoteon(0,60,64)\n"
       "trackend(1)\nendofmidi()\n"},
      {"skipevents: trackstart and trackend only, no survey",
       SmfBuilder().header(1, 2, 96).track(kEndOfTrack).track(kNotePair).bytes(), true,
       "header(1,2,96)\ntrackstart(1,4,-1)\ntrackend(1)\ntrackstart(2,11,-1)\ntrackend(2)\n"
       "endofmidi()\n",
       MidiReader::skipevents},
  };
  for (const FrameCase& c : kCases) {
    // The rows share the same expectations below, so the label is what tells which one failed.
    SCOPED_TRACE(c.label);
    // The row is const, so the reader gets a modifiable copy. It is declared before the reader and
    // therefore outlives it.
    Bytes file = c.file;
    RecordingReader r(file);
    r.setoptions(c.options);
    // EXPECT rather than ASSERT, so that the log is still compared when the result differs, and
    // the remaining rows still run.
    EXPECT_EQ(r.readmidi(), c.read);
    EXPECT_EQ(r.log, c.log);
  }
}

// Separates the position at the header call from the place where the tracks begin, using a header
// chunk of length 10 whose last four bytes belong to no word.
TEST(Frame, HeaderIsReportedBehindItsThreeWords) {
  Bytes file = SmfBuilder().garbage(100, 0x20).header(0, 1, 96, 4).track(kEndOfTrack).bytes();
  RecordingReader r(file);
  ASSERT_TRUE(r.readmidi());
  // 100 bytes in front, 8 of tag and length, and three words of 2 bytes: 100 + 8 + 6 = 114. The
  // four extra bytes are not yet skipped when the handler runs.
  EXPECT_EQ(r.posatheader, 114);
  // The header chunk takes 8 + 10 = 18 bytes, so the track chunk begins at 118; its own tag and
  // length take 8 more, which puts trackstart at 126.
  EXPECT_EQ(r.posattrackstart, 100 + 18 + 8) << "first track looked for 18 bytes from the tag";
}

// Calls readheader and then readmidi on one reader. The second call must go back to the search and
// not continue behind the header already read.
TEST(Frame, EachHeaderReadSearchesAgain) {
  // The checker reads the header once itself and once through readmidi.
  Bytes file = SmfBuilder().garbage(3).header(0, 1, 96).track(kEndOfTrack).bytes();
  RecordingReader r(file);
  ASSERT_TRUE(r.readheader());
  // The header chunk is 14 bytes long and starts at 3, so the reader now stands on the first
  // track's tag.
  EXPECT_EQ(r.midipos(), 3 + 14);
  ASSERT_TRUE(r.readmidi());
  // The first header line comes from readheader, the second from readmidi; the handler is called
  // again for the same header.
  EXPECT_EQ(r.log,
            std::string("header(0,1,96)\nheader(0,1,96)\n") + kOneTrackLog + "endofmidi()\n");
}

// A reader whose file could not be opened must still be usable as an object: both reads return
// false and no handler is called.
TEST(Frame, ReaderOnANameThatCannotBeOpened) {
  // The directory in the middle of the path is meant not to exist, so the open fails whatever
  // files lie in the temporary directory.
  const std::string missing =
      (std::filesystem::temp_directory_path() / "plenkor_no_such_dir" / "X.MID").string();
  RecordingReader r(missing.c_str(), kReadWindow);
  EXPECT_EQ(r.stream(), nullptr);
  EXPECT_FALSE(r.readheader());
  EXPECT_FALSE(r.readmidi());
  EXPECT_EQ(r.log, "") << "no report: the caller learns it from stream()";
}

// One header position tried under one way of reading the file. The same row serves findheader and
// readheader, which must agree.
struct SearchCase {
  const char* label;
  // Also the expected result of a successful search, since the tag stands directly behind these
  // bytes.
  size_t before;  // bytes in front of the header
  uint8_t mode;
  bool found;
};

// Positions 2041 and 2042 pin the exact limit of the search with the small window: one byte
// further and the header is no longer found. The tag at 1021 occupies bytes 1021 to 1024 and so
// crosses the end of the first 1024, which must not hide it. Reading the whole file lifts the
// limit, as 2042 and 20000 show.
TEST(Frame, HeaderSearchReachDependsOnTheWindow) {
  // The 1024 bound is tested only when a new block begins.
  const SearchCase kCases[] = {
      {"1024-byte window, header at 2041", 2041, kReadWindow, true},
      {"1024-byte window, header at 2042", 2042, kReadWindow, false},
      {"1024-byte window, header at 1021 across the first block", 1021, kReadWindow, true},
      {"whole-file window, header at 2042", 2042, kReadWhole, true},
      {"whole-file window, header at 20000", 20000, kReadWhole, true},
  };
  for (const SearchCase& c : kCases) {
    SCOPED_TRACE(c.label);
    // The reading mode is passed along with a file name, so the bytes go to a real file. It is
    // declared before the reader and is destroyed after it.
    TempFile file(SmfBuilder().garbage(c.before).header(0, 1, 96).track(kEndOfTrack).bytes());
    RecordingReader r(file.name(), c.mode);
    EXPECT_EQ(r.findheader(), c.found ? static_cast<int32_t>(c.before) : -1);
    // Success leaves the reader on the tag itself, not behind it; a failed search leaves it at 0.
    EXPECT_EQ(r.midipos(), c.found ? static_cast<int32_t>(c.before) : 0);
    EXPECT_EQ(r.readheader(), c.found);
    // Both findheader and readheader have run by now, yet one line is expected: findheader reports
    // nothing, and the error for a missing header comes from readheader.
    EXPECT_EQ(r.log, c.found ? "header(0,1,96)\n" : "error(missing midi header MThd)\n");
  }
}

// Says which handler raises which flags, and how far the reader may go afterwards.
struct SteerCase {
  const char* label;
  // The bare name of the call, without the arguments that the log shows. The flags are raised at
  // each call of that name, so a trackstart row acts on both tracks if the second is reached.
  const char* operation;  // the handler that sets the flags
  bool abort;
  bool endtrack;
  bool read;
  const char* log;
};

// Handlers return nothing to the reader; they steer it by setting abort_ and endtrack_ while they
// run.
TEST(Frame, HandlersSteerTheReaderThroughItsFlags) {
  // Ending a track skips its remaining events but keeps its trackend, and the read succeeds.
  // Aborting makes readmidi return false, and from deltatime or an event it also suppresses
  // trackend. With both raised in trackstart, track 1 still gets its trackend and the failure
  // shows when track 2 is due. The noteon rows act in the second track, as the first has no note.
  const SteerCase kCases[] = {
      {"trackstart ends the track: trackend still comes", "trackstart", false, true, true,
       "header(1,2,96)\ntrackstart(1,4,-1)\ntrackend(1)\ntrackstart(2,11,0)\ntrackend(2)\n"
       "endofmidi()\n"},
      {"trackstart aborts and ends the track: it ends normally, the next one fails", "trackstart",
       true, true, false, "header(1,2,96)\ntrackstart(1,4,-1)\ntrackend(1)\n"},
      {"header aborts: the header read fails", "header", true, false, false, "header(1,2,96)\n"},
      {"deltatime aborts: no event, no trackend", "deltatime", true, false, false,
       "header(1,2,96)\ntrackstart(1,4,-1)\ndeltatime(0)\n"},
      {"an event aborts: no trackend", "noteon", true, false, false,
       "header(1,2,96)\ntrackstart(1,4,-1)\ndeltatime(0)\nendoftrack()\ntrackend(1)\n"
       "trackstart(2,11,0)\ndeltatime(0)\nnoteon(0,60,64)\n"},
      {"an event ends the track: no further event of it", "noteon", false, true, true,
       "header(1,2,96)\ntrackstart(1,4,-1)\ndeltatime(0)\nendoftrack()\ntrackend(1)\n"
       "trackstart(2,11,0)\ndeltatime(0)\nnoteon(0,60,64)\ntrackend(2)\nendofmidi()\n"},
  };
  for (const SteerCase& c : kCases) {
    SCOPED_TRACE(c.label);
    Bytes file = SmfBuilder().header(1, 2, 96).track(kEndOfTrack).track(kNotePair).bytes();
    RecordingReader r(file);
    // Capturing the row by reference is sound because the reader holding this function is
    // destroyed at the end of the same loop pass.
    r.oncall = [&c](RecordingReader& reader, const std::string& operation) {
      if (operation != c.operation) return;
      // A flag is raised where the row asks for it and otherwise left alone, so the handler never
      // clears one that the reader set itself.
      if (c.abort) reader.abort_ = 1;
      if (c.endtrack) reader.endtrack_ = 1;
    };
    EXPECT_EQ(r.readmidi(), c.read);
    EXPECT_EQ(r.log, c.log);
  }
}

// The abort flag is raised between calls here, not inside a handler. It must survive into
// readtrack, which then fails before trackstart is called.
TEST(Frame, AbortedReaderFailsEveryNextTrack) {
  Bytes file = SmfBuilder().header(1, 2, 96).track(kEndOfTrack).track(kNotePair).bytes();
  RecordingReader r(file);
  ASSERT_TRUE(r.readheader());
  r.abort_ = 1;
  EXPECT_FALSE(r.readtrack(1));
  EXPECT_EQ(r.log, "header(1,2,96)\n");
}

// The two files differ only in ten bytes behind the last track. Without them the file is 14 + 8 +
// 4 = 26 bytes long, and the event at 22 gives 2200 / 26 = 84 percent. With them it is 36 bytes
// long, the same event gives 61, and since reading stops at 26 no progress(100) follows.
TEST(Frame, FinalProgressOnlyWhenTheFileEndsWithTheLastTrack) {
  const Bytes exact = SmfBuilder().header(0, 1, 96).track(kEndOfTrack).bytes();
  Bytes trailing = SmfBuilder().header(0, 1, 96).track(kEndOfTrack).garbage(10).bytes();
  Bytes file = exact;
  RecordingReader r(file);
  r.logprogress = true;
  ASSERT_TRUE(r.readmidi());
  EXPECT_EQ(r.log,
            "header(0,1,96)\ntrackstart(1,4,-1)\nprogress(84)\ndeltatime(0)\n"
            "endoftrack()\ntrackend(1)\nprogress(100)\nendofmidi()\n");

  RecordingReader t(trailing);
  t.logprogress = true;
  ASSERT_TRUE(t.readmidi());
  EXPECT_EQ(t.log,
            "header(0,1,96)\ntrackstart(1,4,-1)\nprogress(61)\ndeltatime(0)\n"
            "endoftrack()\ntrackend(1)\nendofmidi()\n");
}

// Recomputes the expected reports from the file's layout, independently of the reader, and
// compares them with the progress lines taken from the log.
TEST(Frame, ProgressReportsEveryChangeOfThePercentage) {
  // 2000 timing clocks, two bytes each: the percentage at each event start is
  // pos * 100 / length, reported when it differs from the last one, the first
  // one (0) included.
  Bytes events;
  for (int i = 0; i < 2000; ++i) events.insert(events.end(), {0x00, 0xF8});
  // Format 0 with two tracks also draws a warning; the extraction below leaves that line out, with
  // all others that are not progress.
  Bytes file = SmfBuilder().header(0, 2, 96).track(events).track(kEndOfTrack).bytes();
  const auto length = static_cast<int64_t>(file.size());
  std::string expected;
  // No percentage can equal -1, so the first one counts as a change even though it is 0.
  int64_t last = -1;
  // Must be called in file order, because it compares each percentage with the one before and
  // changes both last and expected.
  auto expect = [&](int64_t pos) {
    const int64_t percent = pos * 100 / length;
    if (percent != last) expected += "progress(" + std::to_string(percent) + ")\n";
    last = percent;
  };
  // The first event lies behind the 14 bytes of the header chunk and the 8 of the track's tag and
  // length; each event then takes 2 bytes.
  for (int i = 0; i < 2000; ++i) expect(22 + 2 * i);
  // The second track's only event, at 4030 of 4034 bytes. That is still 99 percent, the same as at
  // the end of the first track, so it adds no line.
  expect(22 + 4000 + 8);
  // No event starts at the end of the file, so the closing report is added by hand; it is due
  // because the last track ends the file.
  expected += "progress(100)\n";

  RecordingReader r(file);
  r.logprogress = true;
  ASSERT_TRUE(r.readmidi());
  std::string progress;
  for (size_t at = r.log.find("progress("); at != std::string::npos;
       at = r.log.find("progress(", at + 1)) {
    // Copies from the match up to and including its newline, the form in which expected was built.
    progress += r.log.substr(at, r.log.find('\n', at) - at + 1);
  }
  EXPECT_EQ(progress, expected);
}

// The result is the position of a track chunk's tag, or -1. Track numbers start at 1.
TEST(Frame, SeektrackFindsATrackWithoutHandlers) {
  Bytes file = SmfBuilder().garbage(5).header(1, 2, 96).track(kNotePair).track(kEndOfTrack).bytes();
  RecordingReader r(file);
  EXPECT_EQ(r.seektrack(1), 5 + 14);
  // Behind the first chunk: 8 bytes of tag and length and the 11 of kNotePair, which gives 38.
  EXPECT_EQ(r.seektrack(2), 5 + 14 + 8 + 11);
  EXPECT_EQ(r.seektrack(3), -1);
  EXPECT_EQ(r.seektrack(0), -1);
  // Neither the header passed on the way nor the two failed searches may reach a handler.
  EXPECT_EQ(r.log, "");

  Bytes damaged = SmfBuilder()
                      .header(1, 2, 96)
                      .raw({'M', 'T', 'r', 'x', 0, 0, 0, 0})
                      .track(kEndOfTrack)
                      .bytes();
  RecordingReader d(damaged);
  EXPECT_EQ(d.seektrack(1), 14) << "the first track's tag is not looked at";
  // Getting to track 2 means passing the chunk tagged MTrx, and that fails the search although a
  // proper track chunk stands at 22.
  EXPECT_EQ(d.seektrack(2), -1);
}

}  // namespace
}  // namespace plenkor
