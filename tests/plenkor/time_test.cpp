// Track time in ticks and milliseconds, the too-long pause, and the three
// conversions offered to users of the library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plenkor/midi_builder.h"
#include "plenkor/recording_reader.h"

namespace plenkor {
namespace {

using test::Bytes;
using test::RecordingReader;
using test::SmfBuilder;

// The bytes of a header chunk, built before the reader that reads them.
struct HeaderFile {
  // The chunk is copied into a member because the builder is a temporary that is gone when the
  // constructor ends.
  explicit HeaderFile(uint16_t division)
      : headerfile(SmfBuilder().header(0, 1, division).bytes()) {}
  Bytes headerfile;
};

// A reader whose header has been read: division set, tempo 500000, log empty.
class TimedReader : private HeaderFile, public RecordingReader {
 public:
  // Bases are built in the order they are declared, so HeaderFile has to stay first: the reader
  // receives a buffer that already exists, and that is destroyed after it. Only `log` is cleared;
  // nonchannellog still holds the header line.
  explicit TimedReader(uint16_t division) : HeaderFile(division), RecordingReader(headerfile) {
    readheader();
    log.clear();
  }
};

// One call of addticks() from time 0 at tempo 500000. `millis` and `frac` are the expected
// results, `frac` counting parts of a millisecond in units of one over the reader's tickdivisor_.
// `pause` tells whether the delta is refused as too long.
struct AddTicksCase {
  const char* label;
  uint16_t division;
  uint32_t delta;
  uint32_t millis;
  uint32_t frac;
  bool pause;
};

TEST(Time, AddTicksAdvancesExactly) {
  // At division 96 the divisor is 96000, and 500000 / 96000 gives 5 ms and a rest of 20000 per
  // tick. The time limit looks at whole milliseconds per tick times whole thousands of ticks: 5 *
  // 719 = 3595 passes although the exact time is 3749994 ms, while 5 * 720 = 3600 is a pause. At
  // division 960 a tick has no whole millisecond, so only the limit of 16777216 ticks can apply.
  const AddTicksCase kCases[] = {
      {"division 96: a quarter note", 96, 96, 500, 0, false},
      {"division 96: one tick", 96, 1, 5, 20000, false},
      {"division 480: a quarter note", 480, 480, 500, 0, false},
      {"division 960: a quarter note, ticks below a millisecond", 960, 960, 500, 0, false},
      {"division 1000: a quarter note", 1000, 1000, 500, 0, false},
      {"division 96: the longest pause accepted", 96, 719999, 3749994, 76000, false},
      {"division 96: an hour is too long", 96, 720000, 3600000, 0, true},
      {"division 480: just below the time limit", 480, 3599999, 3749998, 480000 - 20000, false},
      {"division 480: the time limit", 480, 3600000, 3600000, 0, true},
      {"division 960: only the tick limit applies", 960, 16777215, 8738132, 780000, false},
      {"division 960: the tick limit", 960, 16777216, 0, 0, true},
      {"division 0 keeps the time at 0", 0, 1000, 0, 0, false},
      {"no ticks", 96, 0, 0, 0, false},
      {"negative division: a divisor near 2^32", 0xFFFF, 200, 0, 100000000, false},
  };
  for (const AddTicksCase& c : kCases) {
    SCOPED_TRACE(c.label);
    TimedReader r(c.division);
    // Deliberately not 0: the results must start from the reader's own time and overwrite whatever
    // the outputs held.
    uint32_t millis = 1234;
    uint32_t frac = 5678;
    r.addticks(c.delta, millis, frac);
    EXPECT_EQ(millis, c.millis);
    EXPECT_EQ(frac, c.frac);
    EXPECT_EQ(r.endtrack_ != 0, c.pause);
    EXPECT_EQ(r.log, c.pause ? "largepause(" + std::to_string(c.delta) + ")\n" : "");
    EXPECT_EQ(r.millis_, 0u) << "the reader's own time changes only when passed in";
  }
}

TEST(Time, SingleTicksAddUpWithoutLoss) {
  TimedReader r(96);
  // Passing the reader's own fields makes each tick start where the last one ended. The 96 ticks
  // give 480 ms, and the rests add up to 96 * 20000 = 20 * 96000, the missing 20 ms with nothing
  // left over.
  for (int i = 0; i < 96; ++i) r.addticks(1, r.millis_, r.millifrac_);
  EXPECT_EQ(r.millis_, 500u);
  EXPECT_EQ(r.millifrac_, 0u);
}

TEST(Time, TempoZeroLeavesTheTimeAlone) {
  TimedReader r(96);
  r.tempo_ = 0;
  r.addticks(1000, r.millis_, r.millifrac_);
  EXPECT_EQ(r.millis_, 0u);
  EXPECT_EQ(r.millifrac_, 0u);
  // With tempo 0 no number of ticks fills a millisecond, so ticksat() answers with the current
  // position instead of dividing by the tempo.
  EXPECT_EQ(r.ticksat(1000, 0), r.ticks_);
}

// Records the track time at every note on.
class TimeProbe : public RecordingReader {
 public:
  using RecordingReader::RecordingReader;
  // Replaces the recording of the note instead of adding to it: the line goes into `log` alone,
  // and `oncall` does not run for it.
  void noteon(int16_t, int16_t, int16_t) override {
    log += "noteon@" + std::to_string(ticks_) + "/" + std::to_string(millis_) + "/" +
           std::to_string(millifrac_) + "\n";
  }
};

TEST(Time, TrackTimeFollowsTheTempoAndStartsAgainPerTrack) {
  Bytes file = SmfBuilder()
                   .header(1, 2, 96)
                   .track({0x60, 0x90, 0x3C, 0x40,                    // a quarter at 500000
                           0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // tempo 1000000
                           0x60, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})
                   .track({0x01, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})  // tempo still in force
                   .bytes();
  TimeProbe r(file);
  ASSERT_TRUE(r.readmidi());
  // The first quarter takes 500 ms; after the tempo change the next takes 1000, hence 1500. Track
  // 2 starts again from 0 but keeps tempo 1000000, so one tick is 1000000 / 96000 = 10 ms and a
  // rest of 40000.
  EXPECT_EQ(r.log,
            "header(1,2,96)\ntrackstart(1,19,0)\n"
            "deltatime(96)\nnoteon@96/500/0\n"
            "deltatime(0)\nsettempo(1000000)\n"
            "deltatime(96)\nnoteon@192/1500/0\n"
            "deltatime(0)\nendoftrack()\ntrackend(1)\n"
            "trackstart(2,8,0)\ndeltatime(1)\nnoteon@1/10/40000\n"
            "deltatime(0)\nendoftrack()\ntrackend(2)\nendofmidi()\n");
}

TEST(Time, PauseTooLongInTimeStillDecodesTheEventAfterIt) {
  // 720000 ticks at division 96 last an hour: largepause comes between the
  // delta time and its event, and that event is the track's last.
  Bytes file = SmfBuilder()
                   .header(0, 1, 96)
                   .track({0xAB, 0xF9, 0x00, 0x90, 0x3C, 0x40, 0x00, 0x80, 0x3C, 0x00})
                   .bytes();
  RecordingReader r(file);
  ASSERT_TRUE(r.readmidi());
  // AB F9 00 is the delta time 43 * 16384 + 121 * 128 = 720000. The note on behind it is still
  // delivered, but the note off never is, because the pause ends the track.
  EXPECT_EQ(r.log,
            "header(0,1,96)\ntrackstart(1,10,0)\ndeltatime(720000)\nlargepause(720000)\n"
            "noteon(0,60,64)\ntrackend(1)\nendofmidi()\n");
}

struct TicksAtCase {
  uint32_t ms;
  uint32_t frac;
  uint32_t ticks;
};

TEST(Time, TicksAtCountsWholeTicksFromTheCurrentPosition) {
  // All seen from tick 96 at 500 ms, where a tick lasts 5 ms and 20000 / 96000. Partial ticks are
  // dropped towards the current position on either side: 505/19999 is just short of a tick and
  // stays at 96, and so does 494/76001 going backwards, while 494/76000 is exactly one tick back.
  const TicksAtCase kCases[] = {
      {1000, 0, 192}, {0, 0, 0},        {505, 20000, 97}, {505, 19999, 96}, {500, 0, 96},
      {495, 0, 96},   {499, 95999, 96}, {494, 76000, 95}, {494, 76001, 96},
  };
  for (const TicksAtCase& c : kCases) {
    SCOPED_TRACE(std::to_string(c.ms) + "/" + std::to_string(c.frac));
    TimedReader r(96);
    r.ticks_ = 96;
    r.millis_ = 500;
    r.millifrac_ = 0;
    EXPECT_EQ(r.ticksat(c.ms, c.frac), c.ticks);
  }
}

TEST(Time, TicksAtBorrowsAMillisecondForTheRemainder) {
  TimedReader r(96);
  r.ticks_ = 1;
  r.millis_ = 5;
  r.millifrac_ = 20000;
  // From 5/20000 to 10/40000 is exactly one tick of 5/20000, so the answer is 2. One unit less
  // stays at 1, and 0/0 lies one whole tick back.
  EXPECT_EQ(r.ticksat(10, 40000), 2u);
  EXPECT_EQ(r.ticksat(10, 39999), 1u);
  EXPECT_EQ(r.ticksat(0, 0), 0u);
}

// The definition of ticksat: the difference walked one millisecond at a
// time, in 32 bits.
uint32_t countticks(uint32_t ticks, uint32_t millis, uint32_t millifrac, uint32_t divisor,
                    uint32_t tempo, uint32_t ms, uint32_t frac) {
  // Orders the two times so that the later one is never below the earlier; the subtractions below
  // rely on it. `tempo` must not be 0, as the end divides by it.
  const bool forward = ms > millis || (ms == millis && frac >= millifrac);
  uint32_t laterms = forward ? ms : millis, laterfrac = forward ? frac : millifrac;
  uint32_t earlierms = forward ? millis : ms, earlierfrac = forward ? millifrac : frac;
  // Borrows one millisecond, worth `divisor` units. Back from 500/0 to 494/76000 this makes
  // 499/96000, a difference of 5 ms and 20000. Times in the same millisecond never borrow, so the
  // millisecond difference cannot fall below 0.
  if (laterfrac < earlierfrac) {
    --laterms;
    laterfrac += divisor;
  }
  uint32_t dm = laterms - earlierms;
  uint32_t df = laterfrac - earlierfrac;
  uint32_t count = 0;
  while (dm > 0) {
    --dm;
    // At most one tick is taken off per millisecond. When ticks are shorter than that the rest
    // keeps growing, by 960000 - 500000 = 460000 a step at division 960, and wraps at 2^32. The
    // wrap is part of the result that ticksat() has to reproduce.
    df += divisor;
    if (df >= tempo) {
      ++count;
      df -= tempo;
    }
  }
  // Whole ticks still left in the rest, which are many when a tick is shorter than a millisecond
  // or the remainder passed in was large.
  count += df / tempo;
  return forward ? ticks + count : ticks - count;
}

// The first time and the tempo become the reader's state, while `ms` and `frac` are the time asked
// for. No result is listed because countticks() supplies it.
struct TicksAtRunCase {
  const char* label;
  uint16_t division;
  uint32_t tempo;
  uint32_t millis;
  uint32_t millifrac;
  uint32_t ms;
  uint32_t frac;
};

// ticksat takes runs of milliseconds at once; it must still count exactly
// what the walk one millisecond at a time counts, wrap-arounds of the rest
// included.
TEST(Time, TicksAtCountsAsTheWalkOneMillisecondAtATime) {
  const TicksAtRunCase kCases[] = {
      {"ticks longer than a millisecond", 96, 500000, 0, 0, 1000000, 0},
      {"ticks shorter than a millisecond, the rest wraps", 960, 500000, 0, 0, 200000, 0},
      {"the largest division", 0x7FFF, 500000, 7, 3, 300000, 17},
      {"division equal to the tempo", 500, 500000, 0, 0, 100000, 0},
      {"a tempo of one microsecond", 96, 1, 0, 0, 5000, 0},
      {"the largest tempo", 1, 0xFFFFFF, 0, 0, 400000, 999},
      {"a negative division", 0xFFFF, 500000, 0, 0, 300000, 0},
      {"a negative division of frames", 0xE728, 500000, 10, 0, 250000, 5},
      {"a remainder far above the divisor", 96, 500000, 0, 0, 20000, 0xFFFFFFF0},
      {"a remainder above the divisor, short ticks", 960, 500000, 0, 0, 20000, 0xFFFFFF00},
      {"backwards", 960, 500000, 90000, 123, 1000, 77},
      {"backwards, negative division", 0xFFFF, 500000, 100000, 5, 0, 0},
      {"a long span, ticks longer than a millisecond", 96, 500000, 0, 0, 20000000, 0},
  };
  for (const TicksAtRunCase& c : kCases) {
    SCOPED_TRACE(c.label);
    TimedReader r(c.division);
    r.tempo_ = c.tempo;
    r.ticks_ = 1000;
    r.millis_ = c.millis;
    r.millifrac_ = c.millifrac;
    EXPECT_EQ(r.ticksat(c.ms, c.frac), countticks(r.ticks_, r.millis_, r.millifrac_, r.tickdivisor_,
                                                  r.tempo_, c.ms, c.frac));
  }
}

// The same 32-bit pseudo-random numbers on every run.
class SeededNumbers {
 public:
  explicit SeededNumbers(uint64_t seed) : state_(seed) {}
  uint32_t operator()() {
    // Unsigned arithmetic wraps modulo 2^64, so the sequence is the same on every platform.
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    // The upper half is returned because the low bits of a generator of this kind repeat after
    // short periods.
    return static_cast<uint32_t>(state_ >> 32);
  }

 private:
  uint64_t state_;
};

// A sweep of seeded pseudo-random times, divisions and tempos.
TEST(Time, TicksAtCountsAsTheWalkForAnyState) {
  SeededNumbers next(12345);
  const uint16_t divisions[] = {1, 24, 96, 480, 960, 5000, 0x7FFF, 0xFFFF, 0xE250, 0x8001};
  for (int i = 0; i < 3000; ++i) {
    TimedReader r(divisions[i % 10]);
    // Every seventh case takes a tempo from the full 32-bit range; the others lie between 1 and
    // 0xFFFFFF and so are never 0.
    r.tempo_ = i % 7 == 0 ? next() : 1 + next() % 0xFFFFFF;
    r.ticks_ = next();
    // Both times stay below 100000 ms, which bounds the walk in countticks() to fewer than 100000
    // steps a case.
    r.millis_ = next() % 100000;
    // Every fifth remainder may be far above the divisor. For the rest, `| 1` rules out a modulus
    // of 0 and, with an even divisor, lets the remainder reach the divisor itself. Each draw moves
    // the sequence on, so adding or removing one changes all later cases.
    r.millifrac_ = i % 5 == 0 ? next() : next() % (r.tickdivisor_ | 1);
    const uint32_t ms = next() % 100000;
    const uint32_t frac = i % 3 == 0 ? next() : next() % (r.tickdivisor_ | 1);
    SCOPED_TRACE("case " + std::to_string(i));
    ASSERT_EQ(r.ticksat(ms, frac),
              countticks(r.ticks_, r.millis_, r.millifrac_, r.tickdivisor_, r.tempo_, ms, frac));
  }
}

// addticks divides by the divisor through its reciprocal and finds a large
// pause by one bound per tempo; both must answer as the division would.
TEST(Time, AddTicksAnswersAsDividing) {
  SeededNumbers next(99);
  for (int i = 0; i < 20000; ++i) {
    // From 1 to 0x7FFF, so the divisor is neither 0 nor that of a negative division; those two are
    // covered by the table of fixed cases.
    const auto division = static_cast<uint16_t>(1 + next() % 0x7FFF);
    TimedReader r(division);
    const uint32_t d = r.tickdivisor_;
    r.tempo_ = i % 4 == 0 ? next() : next() % 0x1000000;
    const uint32_t q = r.tempo_ / d, rest = r.tempo_ % d;
    uint32_t delta = next() % (i % 2 ? 0x1000000u : 5000u);
    // Puts the delta just below, on or just above the time limit, which random values would seldom
    // meet. With q = 5, 3600 / 5 rounded up is 720, so the delta becomes 719999, 720000 or 720001.
    if (i % 8 == 0 && q != 0) delta = (3600 + q - 1) / q * 1000 - 1 + next() % 3;
    if (delta == 0) delta = 1;
    const uint32_t startfrac = next() % d;
    uint32_t millis = 0, frac = 0;
    r.millis_ = next();
    r.millifrac_ = startfrac;
    r.addticks(delta, millis, frac);
    SCOPED_TRACE("division " + std::to_string(division) + ", tempo " + std::to_string(r.tempo_) +
                 ", delta " + std::to_string(delta));
    // q milliseconds a tick are q seconds per thousand ticks, so 3600 stands for an hour. The rest
    // of the division is ignored here, as it is in the bound being tested.
    const bool pause = q * (delta / 1000) >= 3600 || delta >= 0x1000000;
    ASSERT_EQ(r.endtrack_ != 0, pause);
    if (pause) {
      // After a pause the result is the plain product of whole milliseconds, without the reader's
      // start time or any remainder.
      ASSERT_EQ(millis, q * delta);
      ASSERT_EQ(frac, 0u);
      continue;
    }
    // Needs 64 bits: at division 96, 20000 * 719999 is already 14399980000. The start remainder
    // goes in before dividing, so its carry reaches the milliseconds.
    const uint64_t sum = uint64_t{startfrac} + uint64_t{rest} * delta;
    ASSERT_EQ(millis, r.millis_ + q * delta + static_cast<uint32_t>(sum / d));
    ASSERT_EQ(frac, static_cast<uint32_t>(sum % d));
  }
}

struct ConversionCase {
  const char* label;
  uint16_t division;
  uint32_t (*convert)(MidiReader&);
  uint32_t result;
};

TEST(Time, ConversionsBetweenUnitsAndMilliseconds) {
  // The order of multiplying and dividing shows in the results. unitstoms(96, 500) is 500 / 96 =
  // 5, times 96, so 480 and not 500. mstounits(1, 3) multiplies first, 96 / 3 = 32, where dividing
  // first would give 0.
  const ConversionCase kCases[] = {
      {"mstounits past 65536 divides first", 96,
       [](MidiReader& r) { return r.mstounits(70000, 500); }, 13440},
      {"mstounits below 65536 multiplies first", 96,
       [](MidiReader& r) { return r.mstounits(1, 3); }, 32},
      {"mstounits halves an even ms against an odd division", 25,
       [](MidiReader& r) { return r.mstounits(1000, 4); }, 6250},
      {"unitstoms divides the larger operand first", 96,
       [](MidiReader& r) { return r.unitstoms(96, 500); }, 480},
      {"unitstoms with the units larger", 96, [](MidiReader& r) { return r.unitstoms(960, 500); },
       5000},
  };
  for (const ConversionCase& c : kCases) {
    SCOPED_TRACE(c.label);
    TimedReader r(c.division);
    EXPECT_EQ(c.convert(r), c.result);
  }
}

TEST(TimeDeathTest, ConversionsCheckTheirPreconditions) {
  // This style runs the test binary anew for each death check instead of continuing in a bare
  // fork, so the lines before a check are executed again in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Built outside the checks: reading a header with division 0 has to succeed, and only the
  // conversions may stop the program.
  TimedReader zero(0);
  EXPECT_DEATH(zero.unitstoms(96, 500), "Assertion failed: unitsperbeat_ != 0, file PLENKOR");
  EXPECT_DEATH(zero.mstounits(96, 500), "Assertion failed: unitsperbeat_ != 0, file PLENKOR");
  TimedReader r(96);
  EXPECT_DEATH(r.mstounits(96, 0), "Assertion failed: msperbeat > 0, file PLENKOR");
  // A negative length must be refused as well, so a check against 0 alone would not be enough.
  EXPECT_DEATH(r.mstounits(96, -500), "Assertion failed: msperbeat > 0");
}

}  // namespace
}  // namespace plenkor
