// The fingerprint of --duplicates: a few small songs written in code, each
// in many variants that must keep its fingerprint (another resolution, the
// tracks merged or split, other ways of writing the same events) and near
// misses that must not, judged as the road of a file judges them, with and
// without --facts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "judge/fingerprint.h"
#include "judge/judge_path.h"
#include "support/smf_builder.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using test_support::bytes;
using test_support::Smf;

// A note in ticks of 96 a quarter.
struct Note {
  uint64_t start;
  uint64_t length;
  int channel;
  int key;
};
using Song = std::vector<Note>;

// How a song is written out.
struct Writing {
  int scale = 1;                // ticks a tick of the song: division 96 * scale
  bool by_channel = false;      // format 1, a track for each channel, after a tempo track
  bool velocity_zero = false;   // note-offs as note-ons of velocity 0
  bool running_status = false;  // status bytes only where they change
  bool reversed_ticks = false;  // the events of each tick in the reverse order
  bool metadata = false;        // a title, a copyright and a tempo in each track
  bool setup = false;           // program changes, controllers and a system exclusive first
  int garbage = 0;              // bytes after the last track
};

std::string varlen(uint64_t value) {
  std::string out(1, static_cast<char>(value & 0x7F));
  while ((value >>= 7) != 0) out.insert(out.begin(), static_cast<char>(0x80 | (value & 0x7F)));
  return out;
}

struct Event {
  uint64_t tick;
  int order;  // at one tick, releases before strikes, each in song order
  std::string message;
};

std::string meta_text(int type, const std::string& text) {
  return bytes({0xFF, type, static_cast<int>(text.size())}) + text;
}

std::string track_of(std::vector<Event> events, const Writing& writing) {
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  if (writing.reversed_ticks) {
    for (size_t from = 0; from < events.size();) {
      size_t to = from;
      while (to < events.size() && events[to].tick == events[from].tick) ++to;
      std::reverse(events.begin() + static_cast<long>(from),
                   events.begin() + static_cast<long>(to));
      from = to;
    }
  }
  std::string data;
  if (writing.metadata) {
    data += varlen(0) + meta_text(0x03, "Song") + varlen(0) + meta_text(0x02, "(c) someone");
    data += varlen(0) + bytes({0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
  }
  if (writing.setup) {
    data += varlen(0) + bytes({0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    data += varlen(0) + bytes({0xC0, 0x18}) + varlen(0) + bytes({0xB0, 0x07, 0x64});
    data += varlen(0) + bytes({0xB9, 0x0A, 0x40});
  }
  uint64_t at = 0;
  int status = -1;
  for (const Event& event : events) {
    data += varlen((event.tick - at) * static_cast<uint64_t>(writing.scale));
    at = event.tick;
    const int first = static_cast<uint8_t>(event.message[0]);
    data += writing.running_status && first == status ? event.message.substr(1) : event.message;
    status = first;
  }
  return Smf::track(data + bytes({0x00, 0xFF, 0x2F, 0x00}));
}

std::string written(const Song& song, const Writing& writing) {
  std::vector<std::vector<Event>> tracks(writing.by_channel ? 17 : 1);
  int order = 0;
  for (const Note& note : song) {
    const int release = writing.velocity_zero ? 0x90 : 0x80;
    std::vector<Event>& track = tracks[writing.by_channel ? note.channel + 1 : 0];
    track.push_back({note.start, 1 << 20 | order, bytes({0x90 | note.channel, note.key, 100})});
    track.push_back({note.start + note.length, order,
                     bytes({release | note.channel, note.key, writing.velocity_zero ? 0 : 64})});
    ++order;
  }
  std::string chunks;
  uint16_t count = 0;
  for (size_t t = 0; t < tracks.size(); ++t) {
    if (t != 0 && tracks[t].empty()) continue;
    chunks += track_of(tracks[t], writing);
    ++count;
  }
  const auto division = static_cast<uint16_t>(96 * writing.scale);
  return Smf::header(writing.by_channel ? 1 : 0, count, division) + chunks +
         std::string(static_cast<size_t>(writing.garbage), 'x');
}

// A tune with a chord, a note struck again as it ends, two overlapping
// notes of one key, a bass and drums.
const Song kTune = {
    {0, 96, 0, 60},    {0, 96, 0, 64},   {0, 96, 0, 67},   {96, 48, 0, 62},   {144, 48, 0, 62},
    {192, 192, 0, 65}, {240, 48, 0, 65}, {0, 192, 1, 36},  {192, 192, 1, 43}, {0, 24, 9, 36},
    {96, 24, 9, 38},   {192, 24, 9, 36}, {288, 24, 9, 38}, {300, 7, 0, 72},
};
// Triplets and a note of a third of a tick at the song's resolution once
// written at three times it: times that are no whole number of ticks of
// the other.
const Song kTriplets = {
    {0, 32, 2, 70}, {32, 32, 2, 72}, {64, 32, 2, 74}, {96, 96, 2, 75}, {96, 96, 9, 42},
};

std::optional<Fingerprint> fingerprint_of(const std::string& file, bool facts = false) {
  test_support::TempDir dir;
  const std::string path = dir.write("x.mid", file);
  CheckOptions options;
  options.duplicates = true;
  options.facts = facts;
  return judge_path(path, options).fingerprint;
}

Song changed(Song song, const std::function<void(Song&)>& change) {
  change(song);
  return song;
}

struct VariantCase {
  const char* what;
  Song song;
  Writing writing;
};

const VariantCase kVariants[] = {
    {"the tune as written", kTune, {}},
    {"at another resolution", kTune, {.scale = 5}},
    {"split by channel, format 1", kTune, {.by_channel = true}},
    {"split and at another resolution", kTune, {.scale = 3, .by_channel = true}},
    {"note-offs as note-ons of velocity 0", kTune, {.velocity_zero = true}},
    {"running status", kTune, {.running_status = true}},
    {"running status with velocity 0", kTune, {.velocity_zero = true, .running_status = true}},
    {"the events of each tick in another order", kTune, {.reversed_ticks = true}},
    {"title, copyright and tempo added", kTune, {.metadata = true}},
    {"setup messages in front", kTune, {.setup = true}},
    {"garbage after the last track", kTune, {.garbage = 10}},
    {"every change at once",
     kTune,
     {.scale = 2,
      .by_channel = true,
      .velocity_zero = true,
      .running_status = true,
      .reversed_ticks = true,
      .metadata = true,
      .setup = true,
      .garbage = 3}},
    {"the notes on another channel (not drums)",
     changed(kTune,
             [](Song& s) {
               for (Note& n : s)
                 if (n.channel == 0) n.channel = 4;
             }),
     {}},
    {"the notes in another order",
     changed(kTune, [](Song& s) { std::reverse(s.begin(), s.end()); }),
     {}},
};

const VariantCase kNearMisses[] = {
    {"one note less", changed(kTune, [](Song& s) { s.pop_back(); }), {}},
    {"transposed by a semitone",
     changed(kTune,
             [](Song& s) {
               for (Note& n : s)
                 if (n.channel != 9) ++n.key;
             }),
     {}},
    {"one note longer", changed(kTune, [](Song& s) { s[3].length += 1; }), {}},
    {"a drum note on another channel", changed(kTune, [](Song& s) { s[9].channel = 3; }), {}},
    {"the same notes one beat later",
     changed(kTune,
             [](Song& s) {
               for (Note& n : s) n.start += 96;
             }),
     {}},
    {"a note struck later but ending as before",
     changed(kTune,
             [](Song& s) {
               s[0].start += 1;
               s[0].length -= 1;
             }),
     {}},
    {"a note of another tune", kTriplets, {}},
};

TEST(Fingerprint, VariantsKeepTheFingerprintNearMissesLoseIt) {
  const std::optional<Fingerprint> original = fingerprint_of(written(kTune, {}));
  ASSERT_TRUE(original.has_value());
  for (const VariantCase& c : kVariants) {
    SCOPED_TRACE(c.what);
    const std::string file = written(c.song, c.writing);
    EXPECT_EQ(fingerprint_of(file), original);
    // FactChecker feeds the same fingerprint.
    EXPECT_EQ(fingerprint_of(file, true), original);
  }
  for (const VariantCase& c : kNearMisses) {
    SCOPED_TRACE(c.what);
    const std::optional<Fingerprint> fingerprint = fingerprint_of(written(c.song, c.writing));
    ASSERT_TRUE(fingerprint.has_value());
    EXPECT_NE(fingerprint, original);
  }
}

// Times that are no whole number of ticks at one resolution are exact at
// every other: thirds of a quarter at 96, 288, 480, 672 and 1056 ticks (11
// divides no division in common use, so that those times are counted
// apart from the units), and at 3 * 7 ticks, where 32 ticks of 96 are 7 of
// 21.
TEST(Fingerprint, ExactTimesAtEveryResolution) {
  const std::optional<Fingerprint> original = fingerprint_of(written(kTriplets, {}));
  ASSERT_TRUE(original.has_value());
  for (int scale : {3, 5, 7, 11}) {
    SCOPED_TRACE(scale);
    EXPECT_EQ(fingerprint_of(written(kTriplets, {.scale = scale})), original);
  }
  // 32 ticks of 96 are 7 of 21: the same triplets at division 21.
  const std::string at21 =
      Smf::header(0, 1, 21) +
      Smf::track(bytes({0x00, 0x92, 70,   100,  0x07, 0x82, 70,   64,   0x00, 0x92, 72,
                        100,  0x07, 0x82, 72,   64,   0x00, 0x92, 74,   100,  0x07, 0x82,
                        74,   64,   0x00, 0x92, 75,   100,  0x00, 0x99, 42,   100,  0x15,
                        0x82, 75,   64,   0x00, 0x89, 42,   64,   0x00, 0xFF, 0x2F, 0x00}));
  EXPECT_EQ(fingerprint_of(at21), original);
}

std::string one_track(const std::string& events, uint16_t division = 96) {
  return Smf::header(0, 1, division) + Smf::track(events + bytes({0x00, 0xFF, 0x2F, 0x00}));
}

// What the definitions say beyond the variants, each as a pair of files
// that share a fingerprint or do not.
struct PairCase {
  const char* what;
  std::string a;
  std::string b;
  bool same;
};

std::string two_tracks(const std::string& first, const std::string& second) {
  const std::string end = bytes({0x00, 0xFF, 0x2F, 0x00});
  return Smf::header(1, 2, 96) + Smf::track(first + end) + Smf::track(second + end);
}

// A tempo of 1 microsecond a quarter, so that no delta below 2^24 ticks is
// a large pause, then `count` text events 2^24 - 1 ticks apart.
std::string long_wait(int count) {
  std::string events = bytes({0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x01});
  for (int i = 0; i < count; ++i) events += bytes({0x87, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});
  return events;
}

const PairCase kPairs[] = {
    {"overlapping notes of one key pair first in, first out",
     // on 0, on 24, off 48, off 96: the notes 0-48 and 24-96
     one_track(
         bytes({0x00, 0x90, 60, 100, 0x18, 0x90, 60, 100, 0x18, 0x80, 60, 64, 0x30, 0x80, 60, 64})),
     two_tracks(bytes({0x00, 0x90, 60, 100, 0x30, 0x80, 60, 64}),
                bytes({0x18, 0x90, 60, 100, 0x48, 0x80, 60, 64})),
     true},
    {"and not innermost first (0-96 and 24-48)",
     one_track(
         bytes({0x00, 0x90, 60, 100, 0x18, 0x90, 60, 100, 0x18, 0x80, 60, 64, 0x30, 0x80, 60, 64})),
     two_tracks(bytes({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 64}),
                bytes({0x18, 0x90, 60, 100, 0x18, 0x80, 60, 64})),
     false},
    {"a note never released is a note of its own",
     one_track(bytes({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 64, 0x00, 0x90, 62, 100})),
     one_track(bytes({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 64})), false},
    {"notes never released, at two resolutions",
     one_track(bytes({0x00, 0x99, 36, 100, 0x60, 0x99, 36, 100}), 96),
     one_track(bytes({0x00, 0x99, 36, 100, 0x83, 0x60, 0x99, 36, 100}), 480), true},
    {"a release of nothing is no note",
     one_track(bytes({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 64, 0x00, 0x80, 62, 64})),
     one_track(bytes({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 64})), true},
    {"velocities and channels other than 10 do not count",
     one_track(bytes({0x00, 0x90, 60, 1, 0x60, 0x80, 60, 127})),
     one_track(bytes({0x00, 0x9F, 60, 127, 0x60, 0x8F, 60, 0})), true},
    {"an SMPTE division counts seconds: 25 frames of 40 ticks, 50 of 20",
     one_track(bytes({0x00, 0x90, 60, 100, 0x87, 0x68, 0x80, 60, 64}), 0xE728),
     one_track(bytes({0x00, 0x90, 60, 100, 0x87, 0x68, 0x80, 60, 64}), 0xCE14), true},
    {"29 frames stand for 29.97: 1001 ticks at 30 frames of 1 tick are 1000 at 29.97",
     one_track(bytes({0x00, 0x90, 60, 100, 0x87, 0x69, 0x80, 60, 64}), 0xE201),
     one_track(bytes({0x00, 0x90, 60, 100, 0x87, 0x68, 0x80, 60, 64}), 0xE301), true},
    {"and 1000 ticks at 30 frames are not",
     one_track(bytes({0x00, 0x90, 60, 100, 0x87, 0x68, 0x80, 60, 64}), 0xE201),
     one_track(bytes({0x00, 0x90, 60, 100, 0x87, 0x68, 0x80, 60, 64}), 0xE301), false},
    {"seconds are never quarter notes: 1000 ticks of 25 x 40 a second, 1000 of 1000 a quarter",
     one_track(bytes({0x00, 0x90, 60, 100, 0x87, 0x68, 0x80, 60, 64}), 0xE728),
     one_track(bytes({0x00, 0x90, 60, 100, 0x87, 0x68, 0x80, 60, 64}), 1000), false},
    {"a file whose reading stopped groups with one that stopped after the same notes",
     one_track(bytes({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 64, 0x00, 0xF1})),
     // a system exclusive message without its end
     Smf::header(0, 1, 96) +
         Smf::track(bytes({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 64, 0x00, 0xF0, 0x7E, 0x01})),
     true},
    {"and not with the whole file of those notes",
     one_track(bytes({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 64, 0x00, 0xF1})),
     one_track(bytes({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 64})), false},
    // A time that is no whole number of units, or 2^55 units and more
    // (some 74 million quarter notes), is hashed as its reduced fraction:
    // a note from 1/11 to 2/11 of a quarter, at divisions 11 and 1056; 129
    // waits of 2^24 - 1 ticks at division 1, 258 at division 2.
    {"a time no whole number of units, at two resolutions",
     one_track(bytes({0x01, 0x90, 60, 100, 0x01, 0x80, 60, 64}), 11),
     one_track(bytes({0x60, 0x90, 60, 100, 0x60, 0x80, 60, 64}), 1056), true},
    {"and a tick later there", one_track(bytes({0x01, 0x90, 60, 100, 0x01, 0x80, 60, 64}), 11),
     one_track(bytes({0x60, 0x90, 60, 100, 0x61, 0x80, 60, 64}), 1056), false},
    {"times past the units, at two resolutions",
     one_track(long_wait(129) + bytes({0x00, 0x90, 60, 100, 0x01, 0x80, 60, 64}), 1),
     one_track(long_wait(258) + bytes({0x00, 0x90, 60, 100, 0x02, 0x80, 60, 64}), 2), true},
    {"and a note longer there",
     one_track(long_wait(129) + bytes({0x00, 0x90, 60, 100, 0x01, 0x80, 60, 64}), 1),
     one_track(long_wait(258) + bytes({0x00, 0x90, 60, 100, 0x03, 0x80, 60, 64}), 2), false},
};

TEST(Fingerprint, EachDefinitionAsAPairOfFiles) {
  for (const PairCase& c : kPairs) {
    SCOPED_TRACE(c.what);
    const std::optional<Fingerprint> a = fingerprint_of(c.a);
    const std::optional<Fingerprint> b = fingerprint_of(c.b);
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(a == b, c.same);
  }
}

TEST(Fingerprint, NoNotesNoFingerprint) {
  struct Case {
    const char* what;
    std::string file;
  };
  const Case kCases[] = {
      {"no note at all", one_track(bytes({0x00, 0xC0, 0x18}))},
      {"only releases", one_track(bytes({0x00, 0x80, 60, 64}))},
      {"a division of 0 gives no time",
       one_track(bytes({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 64}), 0)},
      {"an SMPTE division of no ticks a frame",
       one_track(bytes({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 64}), 0xE700)},
      {"the reading stopped before the first note", one_track(bytes({0x00, 0x3C, 0x40}))},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fingerprint_of(c.file), std::nullopt);
  }
  // -quick reads no events.
  test_support::TempDir dir;
  CheckOptions options;
  options.duplicates = options.quick = true;
  EXPECT_EQ(judge_path(dir.write("x.mid", written(kTune, {})), options).fingerprint, std::nullopt);
}

// A song of many notes, more than a track's reading holds back at once,
// with keys struck again while they sound and notes never released: the
// values are a stored contract (--json keeps them), so that they are pinned
// here, not only compared with one another.
Song many_notes() {
  Song song;
  for (uint64_t i = 0; i < 3000; ++i) {
    const int channel = static_cast<int>(i % 5 == 0 ? 9 : i % 3);
    song.push_back(
        {i * 7 + i % 3, 1 + (i * 11) % 397, channel, static_cast<int>(30 + (i * 5) % 40)});
  }
  return song;
}

TEST(Fingerprint, ValuesArePinned) {
  struct Case {
    const char* what;
    std::string file;
    const char* hex;
  };
  const Case kCases[] = {
      {"the tune", written(kTune, {}), "2df28b64d0b25b9a95acf16e9f5cb816"},
      {"the triplets", written(kTriplets, {}), "f4dfe0709d6dbf4c0bff6131640c63a1"},
      {"many notes, split by channel", written(many_notes(), {.by_channel = true}),
       "58e1f568792cb3cdfa2c21444776cd70"},
      {"a note never released",
       one_track(bytes({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 64, 0x00, 0x90, 62, 100})),
       "ad559df33c060196f97fca9f411c1292"},
      {"an SMPTE division",
       one_track(bytes({0x00, 0x90, 60, 100, 0x87, 0x68, 0x80, 60, 64}), 0xE728),
       "0e3bf062769ad7a479971098cd6b7af7"},
      {"a reading stopped", one_track(bytes({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 64, 0x00, 0xF1})),
       "d0cd4bb229e29caa6ccec161520726c0"},
      {"a time past the units",
       one_track(
           long_wait(129) + bytes({0x00, 0x90, 60, 100, 0x01, 0x80, 60, 64, 0x00, 0x90, 61, 100}),
           1),
       "90ab56f09bd8b80596ab032584520cdb"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::optional<Fingerprint> fingerprint = fingerprint_of(c.file);
    ASSERT_TRUE(fingerprint.has_value());
    EXPECT_EQ(hex_text(*fingerprint), c.hex);
    // FactChecker feeds the same fingerprint.
    EXPECT_EQ(fingerprint_of(c.file, true), fingerprint);
  }
}

TEST(Fingerprint, HexText) {
  EXPECT_EQ(hex_text({0x0123456789ABCDEF, 0xF}), "0123456789abcdef000000000000000f");
}

}  // namespace
}  // namespace korvex
