// The defaults of the event operations and the routing of control changes by
// the option word, seen by subclasses that override only a few operations.
#include <gtest/gtest.h>

#include <string>

#include "plenkor/midi_builder.h"
#include "plenkor/recording_reader.h"

namespace plenkor {
namespace {

using test::Bytes;
using test::hexbytes;
using test::hexcode;
using test::SmfBuilder;
using test::StderrCapture;

// Overrides controlchange and a few others only, so that every controller
// operation runs its default.
class ControlReader : public MidiReader {
 public:
  // The block goes to the base as a pointer and a 32-bit size; the non-const reference keeps a
  // temporary Bytes from binding here.
  explicit ControlReader(Bytes& file)
      : MidiReader(file.data(), static_cast<int32_t>(file.size()), false) {}

  void controlchange(int16_t channel, int16_t controller, int16_t value) override {
    log += "controlchange(" + std::to_string(channel) + "," + std::to_string(controller) + "," +
           std::to_string(value) + ")\n";
  }
  void deltatime(uint32_t delta) override { log += "deltatime(" + std::to_string(delta) + ")\n"; }
  void rawevent(int16_t status, uint16_t len, const uint8_t* data) override {
    log += "rawevent(" + hexcode(status) + "," + std::to_string(len) + "," + hexbytes(data, len) +
           ")\n";
  }
  void error(const char* text) override { log += std::string("error(") + text + ")\n"; }
  void warning(const char* text) override { log += std::string("warning(") + text + ")\n"; }

  // Each override appends one line with its own newline, so a single string comparison checks
  // which operations ran, with what arguments and in what order.
  std::string log;
};

// One track holding one control change with a zero delta time.
Bytes controlfile(uint8_t controller, uint8_t value) {
  // 0xB3 is a control change on channel 3, counting from 0, which is why the expected logs carry
  // channel 3.
  return SmfBuilder().header(0, 1, 96).track({0x00, 0xB3, controller, value}).bytes();
}

TEST(Handlers, EveryControllerDefaultsToControlchange) {
  // The seventeen controllers with an operation of their own, and some
  // without one, controller numbers above 127 included.
  const uint8_t kControllers[] = {0,  1,  2,  4,   5,   6, 7, 10, 11,  32,  64, 91,
                                  93, 96, 97, 100, 101, 3, 8, 99, 127, 200, 255};
  for (uint8_t controller : kControllers) {
    SCOPED_TRACE(int{controller});
    Bytes file = controlfile(controller, 0x21);
    ControlReader r(file);
    ASSERT_TRUE(r.readmidi());
    // The value 0x21 comes back as 33. Controllers 200 and 255 have bit 7 set, which a data byte
    // of a well-formed file does not, yet they must arrive as positive numbers: 200, not -56.
    EXPECT_EQ(r.log, "deltatime(0)\ncontrolchange(3," + std::to_string(controller) + ",33)\n");
  }
}

// Overrides mainvolume too, to see whether it is reached.
class VolumeReader : public ControlReader {
 public:
  using ControlReader::ControlReader;
  // Replaces the default that forwards to controlchange, so the log tells the two routes apart:
  // controller 7 gives mainvolume(3,100) by its own operation and controlchange(3,7,100) when that
  // operation is bypassed.
  void mainvolume(int16_t channel, int16_t value) override {
    log += "mainvolume(" + std::to_string(channel) + "," + std::to_string(value) + ")\n";
  }
};

struct RoutingCase {
  const char* label;
  uint16_t options;
  const char* log;
};

// The raw bit wins when both control bits are set, and a raw event bypasses mainvolume and
// controlchange alike. Its data holds the two bytes after the status, so controller 7 with value
// 100 is logged as "07 64" under status B3.
TEST(Handlers, OptionsRouteControlChanges) {
  const RoutingCase kCases[] = {
      {"no options: its own operation", 0, "deltatime(0)\nmainvolume(3,100)\n"},
      {"genericcontrol: controlchange directly", MidiReader::genericcontrol,
       "deltatime(0)\ncontrolchange(3,7,100)\n"},
      {"rawcontrol before genericcontrol", MidiReader::genericcontrol | MidiReader::rawcontrol,
       "deltatime(0)\nrawevent(B3,2,07 64)\n"},
      {"rawcontrol alone", MidiReader::rawcontrol, "deltatime(0)\nrawevent(B3,2,07 64)\n"},
      {"other raw bits do not touch control changes",
       MidiReader::rawnotes | MidiReader::rawsystem | MidiReader::rawprogram,
       "deltatime(0)\nmainvolume(3,100)\n"},
  };
  for (const RoutingCase& c : kCases) {
    SCOPED_TRACE(c.label);
    Bytes file = controlfile(7, 100);
    VolumeReader r(file);
    // The options must be in place before readmidi, which routes the events while it reads.
    r.setoptions(c.options);
    ASSERT_TRUE(r.readmidi());
    EXPECT_EQ(r.log, c.log);
  }
}

TEST(Handlers, DefaultPitchbendrangeReissuesTheThreeControllers) {
  Bytes file = controlfile(7, 100);
  ControlReader r(file);
  // Called directly, without readmidi, so the file serves only to construct the reader.
  // Controllers 101 and 100 set to 0 select the pitch bend range, and controller 6 then carries
  // the 2 semitones. A zero delta time separates the three events, but none precedes the first:
  // that one belongs to whoever reports the event.
  r.pitchbendrange(0, 2);
  EXPECT_EQ(r.log,
            "controlchange(0,101,0)\ndeltatime(0)\ncontrolchange(0,100,0)\ndeltatime(0)\n"
            "controlchange(0,6,2)\n");
}

TEST(Handlers, MergedPitchBendSensitivityLooksUnmergedThroughTheDefaults) {
  Bytes file = SmfBuilder()
                   .header(0, 1, 96)
                   .track({0x00, 0xB0, 0x65, 0x00, 0x00, 0xB0, 0x64, 0x00, 0x00, 0xB0, 0x06, 0x02})
                   .bytes();
  ControlReader r(file);
  ASSERT_TRUE(r.readmidi());
  // The leading deltatime(0) comes from the read itself; the rest equals what a direct call of
  // pitchbendrange(0, 2) logs. A subclass that knows nothing of pitchbendrange thus still sees
  // three separate events, each with its delta time.
  EXPECT_EQ(r.log,
            "deltatime(0)\ncontrolchange(0,101,0)\ndeltatime(0)\ncontrolchange(0,100,0)\n"
            "deltatime(0)\ncontrolchange(0,6,2)\n");
}

// Sees which of the two note operations a note on reaches.
class NoteReader : public MidiReader {
 public:
  explicit NoteReader(Bytes& file)
      : MidiReader(file.data(), static_cast<int32_t>(file.size()), false) {}
  void noteon(int16_t, int16_t note, int16_t velocity) override {
    log += "noteon(" + std::to_string(note) + "," + std::to_string(velocity) + ")\n";
  }
  void noteoff(int16_t, int16_t note, int16_t velocity) override {
    log += "noteoff(" + std::to_string(note) + "," + std::to_string(velocity) + ")\n";
  }
  std::string log;
};

// The middle event has status 0x90 but velocity 0, and must reach noteoff with that 0 kept. The
// last one is a real note off, whose velocity 0x40 is passed on as 64.
TEST(Handlers, NoteOnWithVelocityZeroIsANoteOff) {
  Bytes file = SmfBuilder()
                   .header(0, 1, 96)
                   .track({0x00, 0x90, 0x3C, 0x01, 0x00, 0x90, 0x3C, 0x00, 0x00, 0x80, 0x3C, 0x40})
                   .bytes();
  NoteReader r(file);
  ASSERT_TRUE(r.readmidi());
  EXPECT_EQ(r.log, "noteon(60,1)\nnoteoff(60,0)\nnoteoff(60,64)\n");
}

TEST(Handlers, DefaultLargepauseWarns) {
  Bytes file = controlfile(7, 100);
  ControlReader r(file);
  // The amount, 2 to the power 24, does not appear in the warning text.
  r.largepause(16777216);
  EXPECT_EQ(r.log, "warning(Unrealistic large pause found)\n");
}

TEST(Handlers, ReaderThatOverridesNothingPrintsOnlyItsReports) {
  // Each warning has its own cause, in file order: format 0 with two tracks, note 0x80 (128, one
  // above the highest valid note), and the delta time 88 80 80 00, which is 8 * 2^21 = 16777216
  // ticks. None of them stops the read, so readmidi still returns true.
  Bytes file = SmfBuilder()
                   .header(0, 2, 96)
                   .track({0x00, 0x90, 0x80, 0x40, 0x00, 0xFF, 0x2F, 0x00})
                   .track({0x88, 0x80, 0x80, 0x00, 0x90, 0x3C, 0x40})
                   .bytes();
  // Capturing starts before the reader is built, so that a report made during construction would
  // be caught as well.
  StderrCapture err;
  MidiReader r(file.data(), static_cast<int32_t>(file.size()), false);
  EXPECT_TRUE(r.readmidi());
  EXPECT_EQ(err.text(),
            "warning: wrong midi type\n"
            "warning: invalid note value used\n"
            "warning: Unrealistic large pause found\n");
}

}  // namespace
}  // namespace plenkor
