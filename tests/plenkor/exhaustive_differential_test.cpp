// Every compilation of the reading loop reads every small channel message
// alike: each channel status, with data bytes from each class of value (00,
// 3C, 7F, 80, F7, FF), with its status written or implied by the running
// status, after a delta time of one to four bytes, beside a meta event, a
// system exclusive message or the end of the track, or after the end of the
// track, whole or cut by the chunk's end. The files are built
// here, a few dozen bytes each, and read through the virtual table and each
// final receiver, the skimming one included.
#include <gtest/gtest.h>

#include <string>

#include "plenkor/differential.h"
#include "plenkor/plenkor.h"
#include "support/smf_builder.h"

namespace plenkor {
namespace {

using test_support::bytes;
using test_support::Smf;
using test_support::tobytes;

const int kDataClasses[] = {0x00, 0x3C, 0x7F, 0x80, 0xF7, 0xFF};

// Delta times of one to four bytes, a zero one among them: an event after a
// zero delta may be stepped over before the time is first split.
const std::string kDeltas[] = {
    bytes({0x00}),
    bytes({0x01}),
    bytes({0x81, 0x00}),
    bytes({0x81, 0x80, 0x00}),
    bytes({0x81, 0x80, 0x80, 0x00}),
};

const std::string kEnd = bytes({0x00, 0xFF, 0x2F, 0x00});

struct Neighbour {
  const char* name;
  std::string events;
  // The message follows the end of the track instead, and its chunk ends
  // `cut` bytes before the message does; a second track follows, so that
  // the bytes of an event not ended would run on into its chunk.
  bool afterend = false;
  size_t cut = 0;
};

const Neighbour kNeighbours[] = {
    {"a meta event", bytes({0x00, 0xFF, 0x01, 0x01, 'a'})},
    {"a system exclusive message", bytes({0x00, 0xF0, 0x02, 0x01, 0xF7})},
    {"the end of the track", ""},
    {"the end of the track before it", "", true, 0},
    {"the end of the track before it, and the chunk's end inside it", "", true, 1},
};

// The option words: none, the checker's, the checker's under --strict, and
// every raw bit.
const uint16_t kOptions[] = {
    0,
    MidiReader::genericcontrol,
    MidiReader::genericcontrol | MidiReader::strictchecks,
    MidiReader::rawnotes | MidiReader::rawkeypressure | MidiReader::rawcontrol |
        MidiReader::rawprogram | MidiReader::rawchannelpressure | MidiReader::rawpitchbend,
};

// A clean message of `status`, as a running status to continue: program
// change and channel pressure have one data byte, the others two.
std::string cleanmessage(int status) {
  const int kind = status & 0xF0;
  const bool onebyte = kind == 0xC0 || kind == 0xD0;
  return onebyte ? bytes({0x00, status, 0x3C}) : bytes({0x00, status, 0x3C, 0x3C});
}

// A track that first takes a delta time of one tick (so that the time is
// split and later delta times may be stepped over), then, for a running
// status, a clean message of the status; then the message under test with
// two data bytes (of a message that takes one, the second begins what
// follows), its neighbour and the end of the track.
std::string casefile(int status, int first, int second, bool running, const std::string& delta,
                     const Neighbour& neighbour) {
  std::string track = bytes({0x01, 0xFF, 0x06, 0x01, 'm'});
  if (running) track += cleanmessage(status);
  if (neighbour.afterend) track += kEnd;
  track += delta;
  if (!running) track += bytes({status});
  track += bytes({first, second});
  if (neighbour.afterend) {
    track.resize(track.size() - neighbour.cut);
    return Smf::header(1, 2, 96) + Smf::track(track) + Smf::track(kEnd);
  }
  track += neighbour.events + kEnd;
  return Smf::header(0, 1, 96) + Smf::track(track);
}

// One kind of channel message, by its status on channel 0, on all sixteen
// channels; the kinds run side by side.
class ExhaustiveDifferential : public testing::TestWithParam<int> {};

TEST_P(ExhaustiveDifferential, EveryCompilationReadsEverySmallChannelMessageAlike) {
  size_t files = 0;
  for (int status = GetParam(); status < GetParam() + 0x10; ++status) {
    for (const int first : kDataClasses) {
      for (const int second : kDataClasses) {
        for (const bool running : {false, true}) {
          for (const std::string& delta : kDeltas) {
            for (const Neighbour& neighbour : kNeighbours) {
              const test_support::Bytes file =
                  tobytes(casefile(status, first, second, running, delta, neighbour));
              ++files;
              for (const uint16_t options : kOptions) {
                const std::string difference =
                    test::comparememoryreadings(file.data(), file.size(), options);
                if (difference.empty()) continue;
                ADD_FAILURE() << std::hex << "status " << status << ", data " << first << " "
                              << second << (running ? ", running status" : ", written status")
                              << ", a delta time of " << std::dec << delta.size()
                              << " bytes, beside " << neighbour.name << ", options " << options
                              << ":\n"
                              << difference;
                return;
              }
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(files, 16u * 36 * 2 * 5 * 5);
}

std::string kindname(const testing::TestParamInfo<int>& info) {
  static const char* const kNames[] = {"NoteOff",       "NoteOn",        "KeyPressure",
                                       "ControlChange", "ProgramChange", "ChannelPressure",
                                       "PitchBend"};
  return kNames[(info.param >> 4) - 8];
}

INSTANTIATE_TEST_SUITE_P(ChannelKinds, ExhaustiveDifferential,
                         testing::Values(0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0), kindname);

}  // namespace
}  // namespace plenkor
