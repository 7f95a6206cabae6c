// --facts: what each file holds, one fixture a definition, the content
// problems and the index's rule, and a comparison with mido, a reader
// nobody here wrote, over the shared corpus where it is present.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/e2e_support.h"
#include "run/mido_comparison.h"

namespace korvex_e2e {
namespace {

std::string end_of_track(int delta = 0) { return bytes({delta, 0xFF, 0x2F, 0x00}); }
std::string on(int channel, int key, int velocity, int delta = 0) {
  return bytes({delta, 0x90 | channel, key, velocity});
}
std::string off(int channel, int key, int delta = 0) {
  return bytes({delta, 0x80 | channel, key, 0x40});
}
// A delta time of 2^24 - 1 ticks, the longest that is no large pause.
std::string longest_delta() { return bytes({0x87, 0xFF, 0xFF, 0x7F}); }

struct FactsCase {
  const char* definition;
  std::string file;
  std::string verdict;              // the verdict line after "x.mid: ", "" for clean
  std::string facts;                // the facts line after "x.mid: "
  std::vector<std::string> fields;  // in the JSON facts object
};

const FactsCase kCases[] = {
    {"a note-on of velocity 0 releases its note",
     Smf::header(0, 1, 96) + Smf::track(on(0, 60, 64) + on(0, 60, 0, 0x60) + end_of_track()),
     "",
     "0:01, 1 bar, 1 note, channels 1, 120 bpm",
     {"\"notes\":1,\"lowest\":60,\"highest\":60", "\"stuck_notes\":0,\"unstruck_notes\":0",
      "\"ticks\":96,\"seconds\":0.500000"}},
    {"overlapping notes of one key pair first in, first out",
     Smf::header(0, 1, 96) +
         Smf::track(on(0, 60, 64) + on(0, 60, 64) + off(0, 60, 0x60) + end_of_track()),
     "1 note never released [Warning(-51)]",
     "0:01, 1 bar, 2 notes, channels 1, 120 bpm, 1 stuck",
     {"\"notes\":2", "\"stuck_notes\":1"}},
    {"a note released never struck",
     Smf::header(0, 1, 96) + Smf::track(off(2, 61) + end_of_track()),
     "1 note released never struck [Warning(-52)]",
     "0:00, 0 bars, 0 notes, 120 bpm",
     {"\"unstruck_notes\":1", "\"channels\":[]"}},
    {"a release of a key struck before, no longer sounding, is never struck",
     Smf::header(0, 1, 96) + Smf::track(on(0, 60, 64) + off(0, 60, 0x60) + off(0, 60) +
                                        on(0, 60, 64) + off(0, 60, 0x60) + end_of_track()),
     "1 note released never struck [Warning(-52)]",
     "0:01, 1 bar, 2 notes, channels 1, 120 bpm",
     {"\"notes\":2,\"lowest\":60,\"highest\":60", "\"stuck_notes\":0,\"unstruck_notes\":1"}},
    {"a time signature in mid-measure begins a new measure",
     // Half a 4/4 measure, then 3/4 for two measures: 3 bars.
     Smf::header(0, 1, 96) + Smf::track(bytes({0x81, 0x40, 0xFF, 0x58, 4, 3, 2, 24, 8}) +
                                        bytes({0x84, 0x40, 0xFF, 0x2F, 0x00})),
     "measure too short [Warning(-8)]",
     "0:04, 3 bars, 0 notes, 120 bpm, 3/4",
     {"\"bars\":3", "\"ticks\":768", "\"time_signature\":\"3/4\""}},
    {"a tempo change in a second track applies to the first",
     // 240 bpm from tick 192 on: two quarters at 0.5 s, two at 0.25 s.
     Smf::header(1, 2, 96) + Smf::track(bytes({0x83, 0x00, 0xFF, 0x2F, 0x00})) +
         Smf::track(bytes({0x81, 0x40, 0xFF, 0x51, 3, 0x03, 0xD0, 0x90}) +
                    bytes({0x81, 0x40, 0xFF, 0x2F, 0x00})),
     "",
     "0:02, 1 bar, 0 notes, 120 bpm",
     {"\"tempos\":1", "\"ticks\":384,\"seconds\":1.500000"}},
    {"an SMPTE division counts real time",
     // 25 frames of 40 ticks: 1000 ticks a second; 2500 ticks.
     Smf::header(0, 1, 0xE728) + Smf::track(bytes({0x93, 0x44, 0xFF, 0x2F, 0x00})),
     "",
     "0:03, 0 notes",
     {"\"ticks_per_quarter\":null,\"smpte_fps\":25,\"ticks_per_frame\":40",
      "\"bars\":null,\"ticks\":2500,\"seconds\":2.500000", "\"bpm\":null"}},
    {"format 2 songs have no one length",
     Smf::header(2, 2, 96) + Smf::track(end_of_track(0x60)) + Smf::track(end_of_track(0x40)),
     "",
     "format 2, 0 notes, 120 bpm",
     {"\"bars\":null,\"ticks\":96,\"seconds\":null"}},
    {"drums are channel 10, and its programs are not instruments",
     Smf::header(0, 1, 96) +
         Smf::track(bytes({0x00, 0xC9, 0x05, 0x00, 0xC0, 0x18}) + on(9, 36, 100) +
                    off(9, 36, 0x60) + on(3, 40, 1) + off(3, 40, 0x60) + end_of_track()),
     "",
     "0:01, 1 bar, 2 notes, channels 4 10, 120 bpm",
     {"\"channels\":[4,10],\"programs\":[24],\"drum_notes\":1", "\"lowest\":36,\"highest\":40"}},
    {"program changes among the notes count, in running status too",
     Smf::header(0, 1, 96) + Smf::track(on(0, 60, 64) + bytes({0x00, 0xC0, 0x05, 0x00, 0x06}) +
                                        off(0, 60, 0x60) + end_of_track()),
     "",
     "0:01, 1 bar, 1 note, channels 1, 120 bpm",
     {"\"notes\":1", "\"programs\":[5,6]", "\"stuck_notes\":0,\"unstruck_notes\":0"}},
    {"a damaged file has the facts of what was read",
     Smf::header(0, 1, 96) +
         Smf::track(on(0, 60, 64) + off(0, 60, 0x60) + bytes({0x00, 0xF1, 0x00}) + end_of_track()),
     "unexpected command byte F1 [Error(4)]",
     "0:01, 1 bar, 1 note, channels 1, 120 bpm, incomplete",
     {"\"notes\":1", "\"complete\":false"}},
};

TEST(Facts, EachDefinitionHasItsFixture) {
  for (const FactsCase& c : kCases) {
    SCOPED_TRACE(c.definition);
    TempDir dir;
    dir.write("x.mid", c.file);
    const RunResult plain = korvex(dir, {"x.mid"});
    // Without --facts the content problems are never raised.
    const bool content = c.verdict.find("(-5") != std::string::npos;
    EXPECT_EQ(plain.out, content || c.verdict.empty() ? "" : "x.mid: " + c.verdict + "\n");
    const RunResult text = korvex(dir, {"--facts", "x.mid"});
    EXPECT_EQ(text.out,
              (c.verdict.empty() ? "" : "x.mid: " + c.verdict + "\n") + "x.mid: " + c.facts + "\n");
    const RunResult json = korvex(dir, {"--facts", "--json", "x.mid"});
    for (const std::string& field : c.fields)
      EXPECT_NE(json.out.find(field), std::string::npos) << field << " in " << json.out;
  }
}

// No count can wrap: 300 delta times of 2^24 - 1 ticks pass 2^32.
TEST(Facts, TicksPastThirtyTwoBits) {
  std::string events;
  for (int i = 0; i < 300; ++i) events += longest_delta() + bytes({0xFF, 0x01, 0x00});
  TempDir dir;
  dir.write("x.mid", Smf::header(0, 1, 0x7FFF) + Smf::track(events + end_of_track()));
  const RunResult json = korvex(dir, {"--facts", "--json", "x.mid"});
  // 300 * 16777215 ticks at 500000 microseconds a quarter of 32767 ticks.
  EXPECT_NE(json.out.find("\"ticks\":5033164500,\"seconds\":76802.339244"), std::string::npos)
      << json.out;
}

// A stored verdict answers no --facts run (the index holds no facts), and
// one stored by a --facts run answers no run without it.
TEST(Facts, TheIndexKeepsFactsRunsApart) {
  TempDir dir;
  dir.write("x.mid", Smf::header(0, 1, 96) + Smf::track(on(0, 60, 64) + end_of_track(0x60)));
  EXPECT_EQ(korvex(dir, {"-f", "idx", "x.mid"}).out, "");
  const std::string facts =
      "x.mid: 1 note never released [Warning(-51)]\n"
      "x.mid: 0:01, 1 bar, 1 note, channels 1, 120 bpm, 1 stuck\n";
  EXPECT_EQ(korvex(dir, {"-f", "idx", "--facts", "x.mid"}).out, facts);
  EXPECT_EQ(korvex(dir, {"-f", "idx", "--facts", "x.mid"}).out, facts);
  EXPECT_EQ(korvex(dir, {"-f", "idx", "--json", "x.mid"}).out.find("\"cached\":true"),
            std::string::npos);
  EXPECT_EQ(korvex(dir, {"-f", "idx", "x.mid"}).out, "");
}

// Every format 0 and 1 file of the shared corpus that mido loads and
// korvex reads whole has the same facts, the time within a millisecond.
TEST(Facts, AgreeWithMidoOverTheSharedCorpus) {
  const MidoComparison mido = compare_with_mido({"--facts", "--json"}, KORVEX_FACTS_SCRIPT, "");
  if (mido.skipped) GTEST_SKIP() << *mido.skipped;
  EXPECT_EQ(mido.compared.status, 0) << mido.compared.out << mido.compared.err;
}

}  // namespace
}  // namespace korvex_e2e
