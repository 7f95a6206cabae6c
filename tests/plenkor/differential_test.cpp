// The reading loop compiled for a final receiver does exactly what the one
// reached through the virtual table does: files of every kind of event,
// damage and frame, read with every routing of the options, through a
// memory window, a 1024-byte file window and a whole-file window.
#include <gtest/gtest.h>

#include <string>

#include "plenkor/differential.h"
#include "plenkor/midi_builder.h"
#include "plenkor/recording_reader.h"
#include "support/smf_builder.h"

namespace plenkor {
namespace {

using test::Bytes;
using test::TempFile;
using test_support::bytes;
using test_support::Smf;
using test_support::tobytes;

const std::string kEnd = bytes({0x00, 0xFF, 0x2F, 0x00});

std::string sysex(std::initializer_list<int> body) {
  return bytes({0x00, 0xF0, static_cast<int>(body.size())}) + bytes(body);
}

struct FileCase {
  const char* name;
  std::string file;
};

// A pitch bend sensitivity setting: controller 101, then 100 = 0 and a data
// entry, each with a zero delta time and a written status.
const std::string kBendRange =
    bytes({0x00, 0xB2, 0x65, 0x00, 0x00, 0xB2, 0x64, 0x00, 0x00, 0xB2, 0x06, 0x0C});

std::vector<FileCase> filecases() {
  const std::string channel =
      bytes({0x00, 0x90, 60,   100,  0x10, 62,   90,   0x10, 60,   0,  // running
             0x00, 0x80, 62,   64,   0x00, 0xA1, 60,   20,   0x00, 0xB1, 7, 100,
             0x00, 0xB1, 64,   127,  0x00, 0xB1, 0x65, 0x00, 0x00, 0xC3, 5, 0x00,
             0xD4, 30,   0x00, 0xE5, 0x00, 0x40, 0x81, 0x00, 0x95, 61,   1});
  const std::string meta = bytes({0x00, 0xFF, 0x00, 0x02, 0x00, 0x07}) +  // sequence number
                           bytes({0x00, 0xFF, 0x01, 0x03, 'a', 'b', 'c'}) +
                           bytes({0x00, 0xFF, 0x05, 0x02, 'l', 'a'}) +
                           bytes({0x00, 0xFF, 0x0C, 0x01, 'x'}) +
                           bytes({0x00, 0xFF, 0x20, 0x01, 0x03, 0x00, 0xFF, 0x21, 0x01, 0x01}) +
                           bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}) +
                           bytes({0x60, 0xFF, 0x54, 0x05, 0x61, 0x02, 0x03, 0x04, 0x05}) +
                           bytes({0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08}) +
                           bytes({0x00, 0xFF, 0x59, 0x02, 0xFD, 0x01}) +
                           bytes({0x00, 0xFF, 0x59, 0x02, 0x09, 0x03}) +  // out of range
                           bytes({0x00, 0xFF, 0x7F, 0x03, 0x00, 0x00, 0x41}) +
                           bytes({0x00, 0xFF, 0x51, 0x01, 0x10});  // a tempo shorter than said
  const std::string sysexes = sysex({0x7E, 0x7F, 0x09, 0x01, 0xF7}) +
                              sysex({0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}) +
                              sysex({0x41, 0x13, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x7F, 0x42, 0xF7}) +
                              sysex({0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}) +
                              sysex({0x43, 0x01, 0x02, 0xF7}) +
                              bytes({0x00, 0xF7, 0x02, 0x01, 0xF7}) +
                              bytes({0x00, 0xF0, 0x05, 0x01, 0x02, 0xF7});  // a wrong length
  std::string large = bytes({0x00, 0xF0, 0x8C, 0x00});                      // 1536 bytes
  large += std::string(1535, '\x11') + "\xF7";
  std::string longtext = bytes({0x00, 0xFF, 0x01, 0x88, 0x00}) + std::string(1024, 't');
  const std::string system = bytes({0x00, 0xF2, 0x10, 0x20, 0x00, 0xF3, 0x04, 0x00, 0xF6, 0x00,
                                    0xF8, 0x00, 0xFA, 0x00, 0xFB, 0x00, 0xFC, 0x00, 0xFE});
  std::string dense;
  for (int i = 0; i < 3000; ++i) {
    dense += bytes(
        {i % 3, 0x90 | (i % 16), i % 128, (i * 7) % 128, 0x00, 0xB0 | (i % 16), i % 120, i % 128});
  }
  // Delta times whose milliseconds leave a remainder, problems raised between
  // them, tempo changes, and a pause of about an hour after them.
  std::string timed;
  for (int i = 0; i < 200; ++i) {
    timed += bytes({0x83, i % 128, 0x90, 60, i % 7 == 0 ? 0x80 : 1});
    if (i % 50 == 49) timed += bytes({0x05, 0xFF, 0x51, 0x03, 0x01, i, 0x33});
  }
  const std::string hourlong = bytes({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0xAF, 0x00, 0x90,
                                      60, 1, 0x82, 0x80, 0x00, 0x90, 60, 1});
  // Events of 2 to 5 bytes in a cycle of 21, so that window edges fall at
  // every byte of an event: written and running status, one and two data
  // bytes, a two-byte delta time.
  std::string mixed;
  for (int i = 0; i < 600; ++i) {
    mixed += bytes({0x00, 0x90, i % 128, 1, 0x01, 62, 0}) +
             bytes({0x00, 0xC1, i % 128, 0x02, 5, 0x00, 0xB2, 7, i % 128}) +
             bytes({0x81, 0x00, 0x92, 60, 1});
  }
  // 1023 bytes of events.
  std::string kilobyte;
  for (int i = 0; i < 255; ++i) kilobyte += bytes({0x00, 0x90, 60, 1});
  kilobyte += bytes({0x00, 0xC0, 5});
  return {
      {"events across window edges at every byte",
       Smf::header(0, 1, 96) + Smf::track(mixed + kEnd)},
      {"time across many delta times", Smf::header(1, 3, 7) + Smf::track(timed + kEnd) +
                                           Smf::track(timed + hourlong + kEnd) +
                                           Smf::track(bytes({0x7F, 0x90, 60, 1}) + kEnd)},
      {"time across many delta times, negative division",
       Smf::header(0, 1, 0xE728) + Smf::track(timed + kEnd)},
      {"channel messages", Smf::header(0, 1, 96) + Smf::track(channel + kBendRange + kEnd)},
      {"meta events", Smf::header(1, 1, 480) + Smf::track(meta + kEnd)},
      {"system exclusive", Smf::header(0, 1, 96) + Smf::track(sysexes + kEnd)},
      {"large system exclusive", Smf::header(0, 1, 96) + Smf::track(large + kEnd)},
      {"system exclusive without a length field, closed past a kilobyte",
       Smf::header(0, 1, 96) +
           Smf::track(bytes({0x00, 0xF0, 0x43, 0x10, 0x4C}) + std::string(1500, '\x01') +
                      bytes({0xF7, 0x00, 0x90, 0x3C, 0x40}) + kEnd)},
      {"large meta event", Smf::header(0, 1, 96) + Smf::track(longtext + kEnd)},
      {"system messages", Smf::header(0, 1, 96) + Smf::track(system + kEnd)},
      {"dense tracks across windows", Smf::header(1, 2, 384) + Smf::track(dense + kEnd) +
                                          Smf::track(dense.substr(0, 4000) + kEnd)},
      {"several tracks and channels",
       Smf::header(1, 3, 96) + Smf::track(bytes({0x00, 0x91, 60, 1}) + kEnd) +
           Smf::track(bytes({0x00, 0x92, 60, 1, 0x00, 0x93, 61, 1}) + kEnd) + Smf::track(kEnd)},
      {"garbage after the end of track", Smf::header(0, 1, 96) + Smf::track(kEnd + "xyz")},
      // After the end of the track, an event that does not end inside its
      // chunk is not decoded, whatever its kind; one that does is.
      {"bytes after the end of track that end no event, in each track",
       Smf::header(1, 2, 96) + Smf::track(kEnd + bytes({0xAA, 0xBB, 0xCC})) +
           Smf::track(kEnd + bytes({0xAA, 0xBB, 0xCC}))},
      {"events after the end of track, the last cut by the chunk's end",
       Smf::header(1, 2, 96) +
           Smf::track(bytes({0x00, 0x90, 60, 1}) + kEnd +
                      bytes({0x00, 0x91, 61, 1, 0x00, 62, 1, 0x00, 0xF2, 1, 2, 0x00, 63})) +
           Smf::track(kEnd)},
      {"an undefined status after the end of track",
       Smf::header(1, 2, 96) + Smf::track(kEnd + bytes({0x00, 0xF1})) + Smf::track(kEnd)},
      {"a meta event after the end of track that runs past its chunk",
       Smf::header(1, 2, 96) + Smf::track(kEnd + bytes({0x00, 0xFF, 0x01, 0x05, 'a', 'b'})) +
           Smf::track(kEnd)},
      {"a system exclusive after the end of track closed only past its chunk",
       Smf::header(1, 2, 96) + Smf::track(kEnd + bytes({0x00, 0xF0, 0x05, 0x01, 0x02})) +
           Smf::track(bytes({0x00, 0xF7}) + kEnd)},
      {"a system exclusive after the end of track closed inside its chunk",
       Smf::header(1, 2, 96) + Smf::track(kEnd + bytes({0x00, 0xF0, 0x03, 0x01, 0x02, 0xF7})) +
           Smf::track(kEnd)},
      {"a track past the end of the file, bytes after its end of track",
       Smf::header(0, 1, 96) + "MTrk" + test_support::be32(40) + kEnd + bytes({0x00, 0x90, 60})},
      {"garbage around the file", "junk" + Smf::header(0, 1, 96) + Smf::track(kEnd) + "tail"},
      {"out of range data",
       Smf::header(0, 1, 96) +
           Smf::track(bytes({0x00, 0x90, 0x80, 0x90, 0x00, 0xC0, 0x99, 0x00, 0xB0, 0x07, 0xFF,
                             // each value at the first one out of range
                             0x00, 0xB0, 0x07, 0x80, 0x00, 0x90, 0x7F, 0x80, 0x00, 0xC0, 0x80, 0x00,
                             0x80, 0x80, 0x7F}) +
                      kEnd)},
      {"illegal command", Smf::header(0, 1, 96) + Smf::track(bytes({0x00, 0x40, 0x00}) + kEnd)},
      {"unexpected command byte", Smf::header(0, 1, 96) + Smf::track(bytes({0x00, 0xF4}) + kEnd)},
      {"end of sysex not found",
       Smf::header(0, 1, 96) + Smf::track(bytes({0x00, 0xF0, 0x03, 0x01, 0x02, 0x03}))},
      {"large pause in ticks",
       Smf::header(0, 1, 96) + Smf::track(bytes({0x88, 0x80, 0x80, 0x00, 0x90, 60, 1}) + kEnd)},
      {"large pause in time",
       Smf::header(0, 1, 1) + Smf::track(bytes({0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF, 0x83,
                                                0xE8, 0x00, 0x90, 60, 1}) +
                                         kEnd)},
      {"a negative division", Smf::header(0, 1, 0xE728) +
                                  Smf::track(bytes({0x7F, 0x90, 60, 1, 0x81, 0x7F, 60, 0}) + kEnd)},
      {"a division of zero", Smf::header(0, 1, 0) + Smf::track(bytes({0x40, 0x90, 60, 1}) + kEnd)},
      {"cut short in an event",
       Smf::header(0, 1, 96) + "MTrk" + test_support::be32(10) + bytes({0x00, 0x90, 60})},
      {"cut short in a delta time",
       Smf::header(0, 1, 96) + "MTrk" + test_support::be32(10) + bytes({0x81, 0x82})},
      {"missing track", Smf::header(1, 2, 96) + Smf::track(kEnd)},
      // The survey reads the first events; the reading loop none, since the
      // track's end lies beyond any position.
      {"a track longer than any file",
       Smf::header(0, 1, 96) + "MTrk" + test_support::be32(0xFFFFFFFF) +
           bytes({0x83, 0x80, 0x00, 0x90, 60, 1}) + std::string(1100, '\x01')},
      // An event begun inside what the survey looks at has its status, a
      // system exclusive never closed, just past it: the survey's search for
      // the closing F7 reads to the end of the file, for the whole of a short
      // track and for the first kilobyte of a long one.
      {"a system exclusive never closed just past a short track",
       Smf::header(0, 1, 96) + "MTrk" + test_support::be32(5) +
           bytes({0x00, 0x90, 60, 1, 0x81, 0x00, 0xF0, 0x05, 1, 2, 3, 4, 5}) +
           std::string(20, '\x01')},
      {"a system exclusive never closed just past a kilobyte",
       Smf::header(0, 1, 96) +
           Smf::track(kilobyte + bytes({0x81, 0x00, 0xF0, 0x05, 1, 2, 3, 4, 5}) +
                      std::string(40, '\x01'))},
      {"foreign chunk", Smf::header(0, 1, 96) + "XTrk" + test_support::be32(4) + kEnd},
      {"delta times of one to four bytes",
       Smf::header(0, 1, 96) + Smf::track(bytes({0x01, 0x90, 60,   1,    0x7F, 61,   1,  0x81, 0x00,
                                                 62,   1,    0x82, 0x80, 0x00, 63,   1,  0x81, 0x80,
                                                 0x80, 0x00, 64,   1,    0x01, 0x80, 60, 0}) +
                                          kEnd)},
      {"running status across meta and system exclusive events",
       Smf::header(0, 1, 96) + Smf::track(bytes({0x00, 0x90, 60, 1,    0x00, 0xFF, 0x01, 0x01,
                                                 'a',  0x00, 61, 1,    0x00, 0xF0, 0x01, 0xF7,
                                                 0x00, 62,   1,  0x00, 0xC0, 0x05, 0x00, 0x06}) +
                                          kEnd)},
      {"a track whose length ends inside an event",
       Smf::header(0, 2, 96) + "MTrk" + test_support::be32(6) +
           bytes({0x00, 0x90, 60, 1, 0x00, 0x91, 61, 1}) + Smf::track(kEnd)},
      {"wrong type", Smf::header(0, 2, 96) + Smf::track(kEnd) + Smf::track(kEnd)},
      {"invalid version", Smf::header(3, 1, 96) + Smf::track(kEnd)},
      {"short header", Smf::header(0, 1, 96, 4) + Smf::track(kEnd)},
      {"no header", Smf::track(kEnd)},
      {"nothing", ""},
  };
}

TEST(Differential, BothCompilationsReadEveryFileAlike) {
  for (const FileCase& c : filecases()) {
    const Bytes file = tobytes(c.file);
    TempFile onfile(file);
    for (size_t i = 0; i < test::kDifferentialOptionCount; ++i) {
      const uint16_t options = test::kDifferentialOptions[i];
      SCOPED_TRACE(std::string(c.name) + ", options " + std::to_string(options));
      EXPECT_EQ(test::comparememoryreadings(file.data(), file.size(), options), "");
      EXPECT_EQ(test::comparefilereadings(onfile.name(), kReadWindow, options), "");
      EXPECT_EQ(test::comparefilereadings(onfile.name(), kReadWhole, options), "");
    }
  }
}

// A receiver that steers the reader through its flags from an operation is
// obeyed alike by both compilations.
TEST(Differential, BothCompilationsObeyTheFlagsSetByAnOperation) {
  struct Steering {
    const char* operation;
    bool endtrack;  // otherwise abort
  };
  const Steering steerings[] = {
      {"header", false}, {"trackstart", true}, {"trackstart", false}, {"deltatime", false},
      {"noteon", true},  {"noteon", false},    {"settempo", true},    {"trackend", false},
  };
  Bytes file = tobytes(Smf::header(1, 2, 96) +
                       Smf::track(bytes({0x00, 0x90, 60, 1, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1,
                                         0x20, 0x10, 0x80, 60, 0}) +
                                  kEnd) +
                       Smf::track(bytes({0x00, 0x91, 62, 1}) + kEnd));
  for (const Steering& s : steerings) {
    SCOPED_TRACE(std::string(s.operation) + (s.endtrack ? " ends the track" : " aborts"));
    auto steer = [s](auto& reader, const std::string& operation) {
      if (operation != s.operation) return;
      if (s.endtrack) {
        reader.endtrack_ = 1;
      } else {
        reader.abort_ = 1;
      }
    };
    test::RecordingReader virtualreader(file);
    test::DirectRecordingReader directreader(file);
    virtualreader.oncall = steer;
    directreader.oncall = steer;
    EXPECT_EQ(virtualreader.readmidi(), directreader.readmidi());
    EXPECT_EQ(virtualreader.log, directreader.log);
    EXPECT_EQ(virtualreader.results, directreader.results);
    EXPECT_EQ(virtualreader.pos_, directreader.pos_);
    EXPECT_EQ(virtualreader.millis_, directreader.millis_);
    EXPECT_EQ(virtualreader.track_, directreader.track_);
  }
}

// An operation of a channel message that moves the reader, here past the
// event that follows, is obeyed alike by every compilation: the next event is
// read from where the operation left the reader, in the loop compiled for a
// lean receiver too. (A meta event always ends where its length says.)
TEST(Differential, EveryCompilationCarriesOnWhereAnOperationMovesTheReader) {
  struct Move {
    const char* operation;
    uint16_t options;
  };
  const Move moves[] = {
      {"noteon", 0},      {"noteoff", 0},
      {"warning", 0},     {"programchange", 0},
      {"mainvolume", 0},  {"controlchange", MidiReader::genericcontrol},
      {"pitchbend", 0},   {"channelpressure", 0},
      {"keypressure", 0}, {"rawevent", MidiReader::rawnotes},
      {"rpnmsb", 0},      {"pitchbendrange", 0},
  };
  // Each kind of event is followed by the 4-byte event that a move skips.
  const std::string skipped = bytes({0x00, 0x91, 0x3E, 0x01});
  const std::string track =
      bytes({0x00, 0x90, 0x3C, 0x40}) + skipped + bytes({0x00, 0x80, 0x3C, 0x00}) + skipped +
      bytes({0x00, 0x90, 0x3C, 0x80}) + skipped + bytes({0x00, 0xC0, 0x05}) + skipped +
      bytes({0x00, 0xB0, 0x07, 0x64}) + skipped + bytes({0x00, 0xB0, 0x50, 0x01}) + skipped +
      bytes({0x00, 0xE0, 0x00, 0x40}) + skipped + bytes({0x00, 0xD0, 0x10}) + skipped +
      bytes({0x00, 0xA0, 0x3C, 0x10}) + skipped + bytes({0x00, 0xB0, 0x65, 0x01}) + skipped +
      kBendRange + skipped + bytes({0x00, 0xFF, 0x01, 0x01, 'a'}) + skipped +
      bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}) + skipped + kEnd;
  Bytes file = tobytes(Smf::header(0, 1, 96) + Smf::track(track));
  for (const Move& m : moves) {
    SCOPED_TRACE(m.operation);
    auto move = [m, moved = false](auto& reader, const std::string& operation) mutable {
      if (operation != m.operation || moved) return;
      moved = true;
      reader.skip(4);
    };
    test::RecordingReader virtualreader(file);
    test::DirectRecordingReader directreader(file);
    test::LeanRecordingReader leanreader(file);
    virtualreader.oncall = move;
    directreader.oncall = move;
    leanreader.oncall = move;
    virtualreader.setoptions(m.options);
    directreader.setoptions(m.options);
    leanreader.setoptions(m.options);
    EXPECT_TRUE(virtualreader.readmidi());
    EXPECT_TRUE(directreader.readmidi());
    EXPECT_TRUE(leanreader.readmidi());
    EXPECT_EQ(virtualreader.log, directreader.log);
    EXPECT_EQ(test::leanview(virtualreader.log), test::leanview(leanreader.log));
    // Of the 13 events that could be skipped, one was.
    const std::string delivery =
        m.options & MidiReader::rawnotes ? "rawevent(91,2,3E 01)" : "noteon(1,62,1)";
    size_t delivered = 0;
    for (size_t at = virtualreader.log.find(delivery); at != std::string::npos;
         at = virtualreader.log.find(delivery, at + 1)) {
      ++delivered;
    }
    EXPECT_EQ(delivered, 12u) << virtualreader.log;
    EXPECT_EQ(virtualreader.pos_, leanreader.pos_);
    EXPECT_EQ(virtualreader.ticks_, leanreader.ticks_);
  }
}

}  // namespace
}  // namespace plenkor
