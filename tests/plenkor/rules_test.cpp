// The reader's rules, each stated once (chunk_rules.h, meta_rules.h,
// system_rules.h), against what every path of the reading does with them:
// the frame and seektrack(), the meta operations and the strict checks, the
// event reader, the channel survey and the reading after an end-of-track
// event.
#include <gtest/gtest.h>

#include <string>

#include "plenkor/meta_rules.h"
#include "plenkor/midi_builder.h"
#include "plenkor/recording_reader.h"
#include "plenkor/system_rules.h"

namespace plenkor {
namespace {

using test::Bytes;
using test::RecordingReader;
using test::SmfBuilder;

bool logs(const RecordingReader& r, const std::string& text) {
  return r.log.find(text) != std::string::npos;
}

struct HeaderCase {
  const char* label;
  uint32_t length;
  uint16_t format;
  int32_t first;  // what seektrack(1) returns
};

// seektrack() reads the header by the rules readheader() holds it to.
TEST(Rules, SeektrackHoldsTheHeaderToItsRules) {
  const HeaderCase kCases[] = {
      {"a whole header", 6, 1, 14},
      {"a longer header", 8, 1, 16},
      {"a header shorter than its three words", 5, 1, -1},
      {"a header of no length", 0, 1, -1},
      {"an unknown format", 6, 3, -1},
  };
  for (const HeaderCase& c : kCases) {
    SCOPED_TRACE(c.label);
    Bytes file = SmfBuilder()
                     .headerwithlength(c.length, c.format, 1, 96)
                     .garbage(c.length > 6 ? c.length - 6 : 0)
                     .track({0x00, 0xFF, 0x2F, 0x00})
                     .bytes();
    RecordingReader seeking(file);
    EXPECT_EQ(seeking.seektrack(1), c.first);
    RecordingReader reading(file);
    EXPECT_EQ(reading.readheader(), c.first >= 0);
  }
}

// Every length 0..7 of every type the meta rules fix: the type's operation
// takes the rule's decoded length only, metaevent() any other, and the
// strict checks warn of each length the rule does not allow.
TEST(Rules, MetaEventsAreDecodedAndCheckedByTheirRule) {
  for (const MetaRule& rule : kMetaRules) {
    if (rule.type == kEndOfTrack) continue;  // it ends the track at any length
    for (uint8_t len = 0; len < 8; ++len) {
      SCOPED_TRACE("type " + std::to_string(rule.type) + ", length " + std::to_string(len));
      Bytes track = {0x00, 0xFF, static_cast<uint8_t>(rule.type), len};
      track.insert(track.end(), len, 0x00);
      track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
      Bytes file = SmfBuilder().header(0, 1, 96).track(track).garbage(16).bytes();
      RecordingReader r(file);
      r.setoptions(MidiReader::strictchecks);
      EXPECT_TRUE(r.readmidi());
      const bool taken = rule.decoded == kAnyLength || rule.decoded == len;
      EXPECT_EQ(logs(r, "metaevent("), !taken);
      EXPECT_EQ(logs(r, kWrongMetaLength), ((rule.lengths >> len) & 1) == 0);
    }
  }
}

// Every key signature: handed on as one exactly where the strict check
// finds it in range.
TEST(Rules, KeySignaturesInRangeAreTheOnesHandedOn) {
  for (int sf = 0; sf < 256; ++sf) {
    for (int mi = 0; mi < 256; ++mi) {
      const uint8_t data[2] = {static_cast<uint8_t>(sf), static_cast<uint8_t>(mi)};
      Bytes file = SmfBuilder()
                       .header(0, 1, 96)
                       .track({0x00, 0xFF, 0x59, 0x02, data[0], data[1], 0x00, 0xFF, 0x2F, 0x00})
                       .garbage(16)
                       .bytes();
      RecordingReader r(file);
      r.setoptions(MidiReader::strictchecks);
      ASSERT_TRUE(r.readmidi());
      const bool inrange = meta::keysignaturevalues(data);
      ASSERT_EQ(logs(r, "keysignature("), inrange) << sf << " " << mi;
      ASSERT_EQ(logs(r, "key signature out of range"), !inrange) << sf << " " << mi;
    }
  }
}

// Every status from F1 to FE but system exclusive: a system message takes
// the data bytes its rule says in the event reader, in the channel survey
// (which then finds the note after it) and after an end-of-track event
// (where it is decoded only if they end inside the chunk); any other status
// ends the reading.
TEST(Rules, SystemMessagesTakeTheirDataBytesOnEveryPath) {
  for (int status = 0xF1; status <= 0xFE; ++status) {
    if (status == kEscape) continue;
    SCOPED_TRACE("status " + std::to_string(status));
    const int16_t count = systemdatabytes(static_cast<int16_t>(status));
    const auto n = static_cast<size_t>(count > 0 ? count : 0);
    Bytes message = {0x00, static_cast<uint8_t>(status)};
    message.insert(message.end(), n, 0x01);

    Bytes events = message;
    events.insert(events.end(), {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00});
    Bytes file = SmfBuilder().header(0, 1, 96).track(events).garbage(16).bytes();
    RecordingReader r(file);
    EXPECT_EQ(r.readmidi(), issystemmessage(static_cast<int16_t>(status)));
    if (!issystemmessage(static_cast<int16_t>(status))) {
      EXPECT_TRUE(logs(r, "unexpected command byte"));
      continue;
    }
    EXPECT_TRUE(logs(r, "trackstart(1," + std::to_string(events.size()) + ",0)"));
    ASSERT_FALSE(r.results.empty());
    EXPECT_EQ(r.results[0], 1 + count);

    // After the end-of-track event: whole, then one byte short of its chunk.
    for (size_t cut = 0; cut <= (count > 0 ? 1u : 0u); ++cut) {
      Bytes after = {0x00, 0xFF, 0x2F, 0x00};
      after.insert(after.end(), message.begin(), message.end() - static_cast<ptrdiff_t>(cut));
      Bytes late = SmfBuilder().header(0, 1, 96).track(after).garbage(16).bytes();
      RecordingReader e(late);
      EXPECT_TRUE(e.readmidi());
      EXPECT_EQ(e.results.size(), cut == 0 ? 2u : 1u) << "cut by " << cut;
    }
  }
}

}  // namespace
}  // namespace plenkor
