/*
 * Builds one random Standard MIDI File in memory and can then damage it. The song's shape is drawn
 * first: division, meter and one voice per part. The conductor's opening goes into track 0, then a
 * Player fills each part's track up to a byte budget while counting ticks. The longest count
 * decides how far the conductor's later sections run, so they are written after the parts. Every
 * choice comes from the one Rng passed through all functions, so adding, dropping or reordering a
 * draw changes what follows it for the same seed.
 */
#include "midigen.h"

#include <algorithm>
#include <string>

namespace korvex::bench {

namespace {

constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kControl = 0xB0;
constexpr uint8_t kProgram = 0xC0;
constexpr uint8_t kChannelPressure = 0xD0;
constexpr uint8_t kPitchBend = 0xE0;
constexpr uint8_t kDrumChannel = 9;
constexpr uint16_t kBendCentre = 0x2000;

constexpr uint8_t kTextCopyright = 0x02;
constexpr uint8_t kTextTrackName = 0x03;
constexpr uint8_t kTextLyric = 0x05;
constexpr uint8_t kTextMarker = 0x06;
constexpr uint8_t kMetaKeySignature = 0x59;

// Repeated entries here and in the tables below are weights for pick(): 480 comes up in 2 of 8
// draws.
const uint16_t kDivisions[] = {96, 120, 192, 240, 384, 480, 480, 960};
const char* const kWords[] = {"love", "night", "river", "blue", "dance", "home", "fire",
                              "rain", "heart", "road",  "gold", "moon",  "time", "sea"};
const char* const kSections[] = {"Intro", "Verse", "Chorus", "Bridge", "Solo", "Outro"};
const uint8_t kSweepControllers[] = {1, 7, 10, 11, 11, 74, 91};

// These bodies start after the 0xF0 status and carry their own closing 0xF7, as do those built by
// gs_parameter() and bulk_dump().
const Bytes kGmSystemOn = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
const Bytes kGsReset = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
const Bytes kXgSystemOn = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
// Statuses that no track may hold: undefined system common and real-time.
const uint8_t kBadStatuses[] = {0xF4, 0xF5, 0xF9, 0xFD};

struct Meter {
  uint8_t numerator;
  uint8_t exponent;  // the denominator is 2 to this power
};
// Entry 0 is also the fixed meter of each texture other than song.
const Meter kMeters[] = {{4, 2}, {4, 2}, {4, 2}, {3, 2}, {6, 3}, {2, 2}};

uint32_t measure_ticks(uint16_t division, Meter meter) {
  // Four divisions make a whole note, and the product is formed before the shift. 6/8 at division
  // 480 gives 4 * 480 * 6 >> 3 = 1440 ticks.
  return 4u * division * meter.numerator >> meter.exponent;
}

template <typename T, size_t N>
const T& pick(Rng& rng, const T (&table)[N]) {
  return table[rng.below(N)];
}

std::string words(Rng& rng, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ' ';
    out += pick(rng, kWords);
  }
  return out;
}

uint8_t data7(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 127)); }

// A GS parameter change with its checksum: address and value sum to 0 mod 128.
Bytes gs_parameter(uint8_t block, uint8_t parameter, uint8_t value) {
  // The sum may pass 255 and wrap, which is harmless because 256 is a multiple of 128: 286 becomes
  // 30, the checksum is 98, and 286 + 98 = 3 * 128. The outer remainder below turns a result of
  // 128 into 0, keeping it a data byte.
  const uint8_t sum = static_cast<uint8_t>(0x40 + block + parameter + value);
  return {0x41,      0x10,  0x42,
          0x12,      0x40,  block,
          parameter, value, static_cast<uint8_t>((128 - sum % 128) % 128),
          0xF7};
}

// The length counts the three leading bytes and the closing 0xF7, so 64 means 60 random bytes.
// Those stay below 128 because a higher byte would read as a status.
Bytes bulk_dump(Rng& rng, size_t length) {
  Bytes body = {0x43, 0x00, 0x7A};
  while (body.size() + 1 < length) body.push_back(static_cast<uint8_t>(rng.below(128)));
  body.push_back(0xF7);
  return body;
}

// One musical part: which channel, and the range its notes keep to.
struct Voice {
  uint8_t channel;
  uint8_t low;
  uint8_t high;
};

Voice make_voice(Rng& rng, uint8_t channel) {
  // Drums take a fixed range and draw nothing from the generator.
  if (channel == kDrumChannel) return {channel, 35, 81};
  // The highest possible note is 60 + 36 = 96, within the 7 bits of a data byte.
  const uint8_t low = static_cast<uint8_t>(rng.between(28, 60));
  return {channel, low, static_cast<uint8_t>(low + rng.between(12, 36))};
}

// Writes the events of one track. It holds references to the generator and the track, so both must
// outlive it.
class Player {
 public:
  Player(Rng& rng, TrackWriter& track, uint16_t division, Texture texture)
      : rng_(rng), track_(track), division_(division), texture_(texture) {}

  // The settings a track makes before its first note.
  void setup(const Voice& v) {
    const uint8_t control = kControl | v.channel;
    // Bank select (controllers 0 and 32) must come before the program change, which is what puts
    // the bank into effect.
    track_.channel(control, 0, rng_.percent(20) ? 8 : 0);
    track_.channel(control, 32, 0);
    track_.channel(kProgram | v.channel, static_cast<uint8_t>(rng_.below(128)));
    track_.channel(control, 7, data7(rng_.between(70, 120)));
    track_.channel(control, 10, data7(rng_.between(20, 108)));
    track_.channel(control, 91, data7(rng_.between(0, 80)));
    track_.channel(control, 93, data7(rng_.between(0, 40)));
    if (rng_.percent(30)) {  // pitch bend sensitivity through RPN 0
      // Controllers 101 and 100 select the parameter that 6 and 38 then set, so this order
      // matters.
      track_.channel(control, 101, 0);
      track_.channel(control, 100, 0);
      track_.channel(control, 6, static_cast<uint8_t>(rng_.between(2, 12)));
      track_.channel(control, 38, 0);
    }
  }

  // Events until the track holds `budget` bytes; an undefined status at
  // `bad_at` bytes when that is not 0.
  void play(const std::vector<Voice>& voices, size_t budget, bool lyrics, size_t bad_at) {
    // The size is tested between acts, not inside them, so a track can pass its budget by the rest
    // of a whole chord, sweep or dump.
    while (track_.size() < budget) {
      if (bad_at != 0 && track_.size() >= bad_at) {
        track_.badstatus(pick(rng_, kBadStatuses));
        // Clearing the position keeps the bad status to one per call.
        bad_at = 0;
      }
      // The list must not be empty, since below() needs a nonzero bound.
      const Voice& v = voices[rng_.below(static_cast<uint32_t>(voices.size()))];
      act(v, lyrics);
    }
  }

  uint32_t ticks() const { return ticks_; }

 private:
  void act(const Voice& v, bool lyrics) {
    const uint32_t roll = rng_.below(100);
    switch (texture_) {
      case Texture::song:
        if (roll < 78) return notes(v);
        if (roll < 84) return sweep(v);
        if (roll < 89) return bend(v);
        // This and the channel pressure below add no wait, so the next event falls on the same
        // tick.
        if (roll < 90) return track_.channel(kProgram | v.channel, data7(rng_.below(128)));
        if (roll < 91) return track_.channel(kChannelPressure | v.channel, data7(rng_.below(128)));
        if (roll < 92) return short_sysex(v);
        // The last 8 rolls in a hundred become lyrics, or more notes on a track without them.
        if (lyrics) return lyric();
        return notes(v);
      case Texture::notes: return notes(v);
      case Texture::controllers:
        if (roll < 10) return notes(v);
        if (roll < 60) return sweep(v);
        return bend(v);
      case Texture::sysex:
        if (roll < 10) return notes(v);
        if (roll < 85) return short_sysex(v);
        return long_sysex();
    }
  }

  // All time must pass through here: a wait given straight to the track would be missing from
  // ticks(), and the conductor could stop too early.
  void wait(uint32_t ticks) {
    track_.wait(ticks);
    ticks_ += ticks;
  }

  // A quarter, eighth or sixteenth note: 480, 240 or 120 ticks at division 480.
  uint32_t step() { return division_ >> rng_.below(3); }

  // A chord (or a single note) held for part of a step; mostly released by
  // a zero-velocity note-on, so the whole group stays in running status.
  void notes(const Voice& v) {
    const uint32_t length = step();
    const int size = texture_ == Texture::notes
                         ? rng_.between(1, 4)
                         : rng_.between(1, v.channel == kDrumChannel ? 2 : 3);
    // Four is the largest chord drawn above; a larger one needs a larger array.
    uint8_t pitch[4];
    for (int i = 0; i < size; ++i) {
      pitch[i] = static_cast<uint8_t>(rng_.between(v.low, v.high));
      track_.channel(kNoteOn | v.channel, pitch[i], data7(rng_.between(40, 127)));
    }
    // Holds one to four quarters of the step: 120 ticks with a draw of 3 sound for 90 and rest for
    // 30. The minimum of 1 matters only for steps under 4 ticks.
    const uint32_t held = std::max<uint32_t>(1, length * rng_.between(1, 4) / 4);
    wait(held);
    // The notes texture skips this draw and never sends a note-off, so its chords keep to one
    // status byte.
    const bool explicit_off = texture_ != Texture::notes && rng_.percent(15);
    for (int i = 0; i < size; ++i) {
      if (explicit_off) {
        track_.channel(kNoteOff | v.channel, pitch[i], 64);
      } else {
        track_.channel(kNoteOn | v.channel, pitch[i], 0);
      }
    }
    // The min() keeps the unsigned difference from wrapping if the hold is longer than the step.
    wait(length - std::min(length, held));
  }

  void sweep(const Voice& v) {
    const uint8_t controller = pick(rng_, kSweepControllers);
    const int from = rng_.between(0, 127);
    const int to = rng_.between(0, 127);
    const int steps = rng_.between(4, 24);
    for (int i = 0; i <= steps; ++i) {
      // Multiplying before dividing lands exactly on both ends: 100 to 20 in 4 steps gives 100,
      // 80, 60, 40, 20.
      track_.channel(kControl | v.channel, controller, data7(from + (to - from) * i / steps));
      wait(static_cast<uint32_t>(rng_.between(1, division_ / 8 + 1)));
    }
  }

  // Out to a random bend and back to the centre.
  void bend(const Voice& v) {
    const int target = rng_.between(0, 16383);
    const int steps = rng_.between(6, 32);
    for (int i = 0; i <= steps; ++i) {
      // The phase climbs to half the steps and returns to 0: 0 1 2 3 2 1 0 for 6 steps. An odd
      // count holds its peak twice, a little short of the target: 7 steps reach 6/7 of the way.
      const int phase = i <= steps / 2 ? i : steps - i;
      const int value = kBendCentre + (target - kBendCentre) * phase * 2 / steps;
      const int clamped = std::clamp(value, 0, 16383);
      // The 14-bit value goes out low 7 bits first: 10922 is sent as 0x2A, 0x55.
      track_.channel(kPitchBend | v.channel, static_cast<uint8_t>(clamped & 0x7F), clamped >> 7);
      wait(static_cast<uint32_t>(rng_.between(1, division_ / 16 + 1)));
    }
    if (rng_.percent(50)) track_.channel(kPitchBend | v.channel, 0, kBendCentre >> 7);
  }

  void lyric() {
    track_.text(kTextLyric, pick(rng_, kWords));
    wait(static_cast<uint32_t>(rng_.between(0, division_ / 4)));
  }

  void short_sysex(const Voice& v) {
    // One draw per statement, so that every compiler makes the same bytes.
    const auto parameter = static_cast<uint8_t>(rng_.between(0x15, 0x40));
    const uint8_t value = data7(rng_.below(128));
    // With a channel below 16 the block runs from 0x10 to 0x1F.
    track_.sysex(gs_parameter(static_cast<uint8_t>(0x10 | v.channel), parameter, value));
    wait(static_cast<uint32_t>(rng_.between(0, division_ / 8)));
  }

  void long_sysex() {
    // Mostly inside one window fill; now and then larger than the window.
    const size_t length = rng_.percent(90) ? rng_.between(64, 900) : rng_.between(1100, 4000);
    track_.sysex(bulk_dump(rng_, length));
    wait(static_cast<uint32_t>(rng_.between(0, division_)));
  }

  Rng& rng_;
  TrackWriter& track_;
  uint16_t division_;
  Texture texture_;
  uint32_t ticks_ = 0;
};

// The conductor's events at tick 0: names, signatures, tempo and resets.
void conduct_start(Rng& rng, TrackWriter& t, Meter meter) {
  t.text(kTextTrackName, words(rng, rng.between(1, 4)));
  if (rng.percent(60)) t.text(kTextCopyright, "(C) " + words(rng, 2));
  if (rng.percent(40)) t.text(0, words(rng, rng.between(3, 12)));
  t.timesignature(meter.numerator, meter.exponent);
  // Flats are negative counts stored in two's complement: 3 flats become 0xFD.
  const auto sharps = static_cast<uint8_t>(rng.between(-4, 4));
  const uint8_t minor = data7(rng.between(0, 1));
  t.meta(kMetaKeySignature, {sharps, minor});
  // In microseconds per quarter note, the unit of a tempo event, this spans 200 down to 60 beats a
  // minute.
  t.tempo(static_cast<uint32_t>(rng.between(300000, 1000000)));
  t.sysex(kGmSystemOn);
  if (rng.percent(30)) t.sysex(kGsReset);
  if (rng.percent(15)) t.sysex(kXgSystemOn);
}

// Sections of whole measures up to `length` ticks, each opened by a marker
// and perhaps a new tempo or meter: a meter changes only on a bar line.
void conduct_sections(Rng& rng, TrackWriter& t, uint16_t division, Meter meter, uint32_t length) {
  uint32_t now = 0;
  while (now < length) {
    const uint32_t section = measure_ticks(division, meter) * rng.between(4, 16);
    // The wait comes before the marker, so nothing is added at tick 0 and the final marker lands
    // at or past the length. A length of 0 writes nothing.
    t.wait(section);
    now += section;
    t.text(kTextMarker, pick(rng, kSections));
    if (rng.percent(40)) t.tempo(static_cast<uint32_t>(rng.between(300000, 1000000)));
    if (rng.percent(15)) {
      // The new meter also sizes the next section, which keeps later changes on bar lines.
      meter = pick(rng, kMeters);
      t.timesignature(meter.numerator, meter.exponent);
    }
  }
}

Bytes damage_file(Rng& rng, Bytes file, Damage damage) {
  // A bad status needs nothing here, because Player::play() has already written it into a track.
  if (damage == Damage::truncated) {
    file.resize(file.size() * rng.between(20, 97) / 100);
  } else if (damage == Damage::garbage_after_end) {
    const int count = rng.between(1, 600);
    for (int i = 0; i < count; ++i) file.push_back(static_cast<uint8_t>(rng.below(256)));
  }
  return file;
}

}  // namespace

Bytes make_song(Rng& rng, size_t target, Texture texture, Damage damage) {
  const uint16_t division = pick(rng, kDivisions);
  const Meter meter = texture == Texture::song ? pick(rng, kMeters) : kMeters[0];
  const bool single_track = texture == Texture::song && rng.percent(15);
  // At most 15 parts, so that each gets a channel of its own: part 9 moves to the otherwise free
  // channel 15, leaving channel 9 to the drums. A sixteenth part would collide with it.
  const int parts = texture == Texture::song ? rng.between(2, 15) : 4;

  std::vector<Voice> voices;
  for (int i = 0; i < parts; ++i) {
    const bool drums = i == 1 && rng.percent(80);
    voices.push_back(make_voice(rng, static_cast<uint8_t>(drums               ? kDrumChannel
                                                          : i == kDrumChannel ? 15
                                                                              : i)));
  }
  // The budgets below start from each track's size after setup, so 600 bytes are held back for
  // what they leave out. The test keeps the subtraction from wrapping.
  const size_t body = target > 600 ? target - 600 : target;
  // The value `parts` means no bad track, as no track index below reaches it.
  size_t bad_track = damage == Damage::bad_status ? rng.below(single_track ? 1 : parts) : parts;

  std::vector<TrackWriter> tracks(single_track ? 1 : parts + 1);
  conduct_start(rng, tracks[0], meter);
  uint32_t song_ticks = 0;
  if (single_track) {
    Player player(rng, tracks[0], division, texture);
    // All voices are set up before the first note, and before the budget is measured.
    for (const Voice& v : voices) player.setup(v);
    const size_t budget = tracks[0].size() + body;
    player.play(voices, budget, true, bad_track == 0 ? budget * rng.between(10, 90) / 100 : 0);
  } else {
    // The body is split into parts + 2 shares, three for the first part and one for each other.
    // With 4 parts and 6000 bytes that is 3000 and three times 1000.
    for (int i = 0; i < parts; ++i) {
      TrackWriter& t = tracks[i + 1];
      t.text(kTextTrackName, words(rng, rng.between(1, 3)));
      Player player(rng, t, division, texture);
      player.setup(voices[i]);
      // The melody (the first part) carries most notes and the lyrics.
      const size_t budget = body * (i == 0 ? 3 : 1) / (parts + 2) + t.size();
      const size_t bad_at =
          static_cast<size_t>(i) == bad_track ? budget * rng.between(10, 90) / 100 : 0;
      player.play({voices[i]}, budget, i == 0, bad_at);
      song_ticks = std::max(song_ticks, player.ticks());
    }
    conduct_sections(rng, tracks[0], division, meter, song_ticks);
  }
  // Ending the tracks waits until here because the conductor's track is still growing after the
  // parts are done.
  for (TrackWriter& t : tracks) t.endoftrack();
  // Format 0 holds a single track, format 1 simultaneous ones. Damage comes last, as it works on
  // the bytes of the finished file.
  return damage_file(rng, make_smf(single_track ? 0 : 1, division, tracks), damage);
}

}  // namespace korvex::bench
