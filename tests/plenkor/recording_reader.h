// A reader that records every operation it is handed, one line per call, in
// one log string: "noteon(0,60,100)\n", "error(unexpected end of file)\n",
// "trackstart(1,4,-1)\n". A test compares the whole call sequence at once.
//
// Status bytes and meta types are written as two hexadecimal digits (a value
// outside 0..255, such as the -1 of a failed read, in decimal), data bytes as
// hexadecimal separated by spaces, everything else in decimal. Events that
// are handed over by file position log their position and length.
//
// The recording is written once over its base: RecordingReader derives from
// MidiReader and is reached through the virtual table; DirectRecordingReader
// is the same receiver declared final over DirectReader, whose reading loop
// is compiled for it. The two must record the same for any file.
// LazyRecordingReader is that final receiver with lazy time: it brings the
// time up to date where the checker does, in error(), warning() and
// largepause(), and the decoder where it must, before settempo() and
// trackend(); the time each of these sees is recorded in timelog.
// LeanRecordingReader is lazy in everything a receiver may leave lazy, as the
// checker is: time, progress and the channel survey; like the checker it
// keeps the reader's own readevent() and deltatime(), which it therefore
// does not record. SilentRecordingReader is that receiver keeping, as the
// checker does, every channel operation of the reader's too, so that its
// reading loop skims the events that need nothing: it records everything
// else. EagerSilentRecordingReader keeps them without any lazy promise. Both
// say so with `nochannels`. NoteRecordingReader keeps all of them but the
// notes' and the program changes': it takes the notes in its one note(),
// which it records as the noteon() or noteoff() it stands for.
#ifndef TESTS_PLENKOR_RECORDING_READER_H
#define TESTS_PLENKOR_RECORDING_READER_H

#include <functional>
#include <string>
#include <vector>

#include "plenkor/direct_reader.h"
#include "plenkor/midi_builder.h"
#include "plenkor/plenkor.h"

namespace plenkor::test {

// "41 10 42 F7"; longer data as its first four bytes and its last.
std::string hexbytes(const uint8_t* data, size_t len);
// Two hexadecimal digits for a byte value, decimal for anything else.
std::string hexcode(int value);

// Self is the final class, Base MidiReader or DirectReader<Self>.
template <class Self, class Base>
class Recording : public Base {
 public:
  // A reader over the bytes of `file`, which must outlive it.
  explicit Recording(Bytes& file);
  Recording(uint8_t* block, int32_t size);
  Recording(const char* name, uint8_t mode);

  // The state the tests look at and arrange.
  using MidiReader::abort_;
  using MidiReader::chunklen_;
  using MidiReader::chunkstart_;
  using MidiReader::endtrack_;
  using MidiReader::eventpos_;
  using MidiReader::format_;
  using MidiReader::millifrac_;
  using MidiReader::millis_;
  using MidiReader::ntracks_;
  using MidiReader::percent_;
  using MidiReader::pos_;
  using MidiReader::runstatus_;
  using MidiReader::tempo_;
  using MidiReader::tickdivisor_;
  using MidiReader::ticks_;
  using MidiReader::track_;
  using MidiReader::trackchannel_;
  using MidiReader::unitsperbeat_;
  using MidiReader::varlenbytes_;

  std::string log;
  // The same without the calls of the channel operations (see
  // ChannelRecording): what a receiver that needs no channel message records.
  std::string nonchannellog;
  std::string timelog;           // "ticks,millis,millifrac" at the calls that see the time
  std::vector<int32_t> results;  // of every readevent call
  bool logprogress = false;      // progress() is recorded only when asked for
  int32_t posatheader = -1;
  int32_t posattrackstart = -1;
  std::FILE* lastfile = nullptr;  // the stream of the last event handed over by position
  // Runs after every recorded call with the name of the operation, such as
  // "trackstart": a handler that steers the reader through its flags.
  std::function<void(Self&, const std::string& operation)> oncall;

  void error(const char* text) override;
  void warning(const char* text) override;

  void header(int16_t format, uint16_t ntracks, int16_t unitsperbeat) override;
  void trackstart(uint16_t track, uint32_t chunklen, int16_t trackchannel) override;
  void trackend(uint16_t track) override;

  void rawfileevent(int16_t status, std::FILE* file, int32_t pos, int32_t len) override;
  void metaevent(int16_t type, uint16_t len, const uint8_t* data) override;
  void metafileevent(int16_t type, std::FILE* file, int32_t pos, int32_t len) override;
  void textevent(int16_t type, uint16_t len, const char* kind, const uint8_t* data) override;
  void endoftrack() override;
  void channelprefix(int16_t channel) override;
  void midiport(int16_t port) override;
  void sequencenumber(uint16_t number) override;
  void smpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds, int16_t frames,
                   int16_t subframes) override;
  void timesignature(int16_t numerator, int16_t denominator, int16_t clocksperclick,
                     int16_t notated32nds) override;
  void settempo(uint32_t tempo) override;
  void keysignature(int16_t sharps, int16_t minor) override;

  void rpnmsb(int16_t channel, int16_t value) override;
  void pitchbendrange(int16_t channel, int16_t value) override;

  void songposition(int16_t value) override;
  void songselect(int16_t song) override;
  void tunerequest() override;
  void timingclock() override;
  void midistart() override;
  void midicontinue() override;
  void midistop() override;
  void activesensing() override;

  void sysexevent(uint16_t len, const uint8_t* data) override;
  void sysexfileevent(std::FILE* file, int32_t pos, int32_t len) override;
  void xgsystemon() override;
  void gmsystemon() override;
  void gsreset() override;
  void gsexit() override;

  void endofmidi() override;
  void largepause(uint32_t delta) override;
  void progress(int16_t percent) override;

 protected:
  void record(const std::string& call);
  // A call of a channel operation.
  void recordchannel(const std::string& call);

 private:
  // Adds the time to timelog, first brought up to date when `sync` is set
  // and the receiver has lazy time.
  void recordtime(bool sync);
};

// The recording of the channel operations, which a silent receiver leaves as
// they are (MidiReader's own, which do nothing).
template <class Self, class Base>
class ChannelRecording : public Recording<Self, Base> {
 public:
  using Recording<Self, Base>::Recording;

  void rawevent(int16_t status, uint16_t len, const uint8_t* data) override;
  void programchange(int16_t channel, int16_t program) override;
  void controlchange(int16_t channel, int16_t controller, int16_t value) override;
  void bankselect(int16_t channel, int16_t value) override;
  void modulation(int16_t channel, int16_t value) override;
  void breathcontrol(int16_t channel, int16_t value) override;
  void footcontrol(int16_t channel, int16_t value) override;
  void portamentotime(int16_t channel, int16_t value) override;
  void dataentry(int16_t channel, int16_t value) override;
  void mainvolume(int16_t channel, int16_t value) override;
  void panpot(int16_t channel, int16_t value) override;
  void expression(int16_t channel, int16_t value) override;
  void bankselectlsb(int16_t channel, int16_t value) override;
  void sustain(int16_t channel, int16_t value) override;
  void reverbdepth(int16_t channel, int16_t value) override;
  void chorusdepth(int16_t channel, int16_t value) override;
  void dataincrement(int16_t channel, int16_t value) override;
  void datadecrement(int16_t channel, int16_t value) override;
  void rpnlsb(int16_t channel, int16_t value) override;
  void noteon(int16_t channel, int16_t note, int16_t velocity) override;
  void noteoff(int16_t channel, int16_t note, int16_t velocity) override;
  void pitchbend(int16_t channel, int16_t value) override;
  void keypressure(int16_t channel, int16_t note, int16_t pressure) override;
  void channelpressure(int16_t channel, int16_t pressure) override;
};

// The recording with the two operations that a lean receiver leaves as they
// are, so that its reading loop runs as the checker's does: what readevent
// returned, and every delta time.
template <class Self, class Base>
class EventRecording : public ChannelRecording<Self, Base> {
 public:
  using ChannelRecording<Self, Base>::ChannelRecording;

  int32_t readevent(int32_t end) override;
  void deltatime(uint32_t delta) override;
};

class RecordingReader : public EventRecording<RecordingReader, MidiReader> {
 public:
  using EventRecording::EventRecording;
};

class DirectRecordingReader final
    : public EventRecording<DirectRecordingReader, DirectReader<DirectRecordingReader>> {
 public:
  using EventRecording::EventRecording;
};

class LazyRecordingReader final
    : public EventRecording<LazyRecordingReader, DirectReader<LazyRecordingReader>> {
 public:
  static constexpr bool lazytime = true;
  using EventRecording::EventRecording;
};

class LeanRecordingReader final
    : public ChannelRecording<LeanRecordingReader, DirectReader<LeanRecordingReader>> {
 public:
  static constexpr bool lazytime = true;
  static constexpr bool lazyprogress = true;
  static constexpr bool lazysurvey = true;
  using ChannelRecording::ChannelRecording;
};

class SilentRecordingReader final
    : public Recording<SilentRecordingReader, DirectReader<SilentRecordingReader>> {
 public:
  static constexpr bool lazytime = true;
  static constexpr bool lazyprogress = true;
  static constexpr bool lazysurvey = true;
  static constexpr bool nochannels = true;
  using Recording::Recording;
};

// The same without lazy promises: its loop keeps the fields in the cursor
// between calls but does not skim.
class EagerSilentRecordingReader final
    : public Recording<EagerSilentRecordingReader, DirectReader<EagerSilentRecordingReader>> {
 public:
  static constexpr bool nochannels = true;
  using Recording::Recording;
};

// A receiver of the notes and program changes alone, as the facts' checker
// is: lazy in everything, keeping every other channel operation of the
// reader's, it records its notes, program changes and delta times among the
// rest, so that its reading loop skims the other channel messages and hands
// these over as it steps.
class NoteRecordingReader final
    : public Recording<NoteRecordingReader, DirectReader<NoteRecordingReader>> {
 public:
  static constexpr bool lazytime = true;
  static constexpr bool lazyprogress = true;
  static constexpr bool lazysurvey = true;
  static constexpr bool quietdeltas = true;
  static constexpr bool quietchannels = true;
  static constexpr bool notesandprograms = true;
  using Recording::Recording;

  void deltatime(uint32_t delta) override;
  // Recorded as the noteon() or noteoff() it stands for.
  void note(int16_t channel, int16_t note, int16_t velocity, bool on);
  void programchange(int16_t channel, int16_t program) override;
};

extern template class Recording<RecordingReader, MidiReader>;
extern template class Recording<DirectRecordingReader, DirectReader<DirectRecordingReader>>;
extern template class Recording<LazyRecordingReader, DirectReader<LazyRecordingReader>>;
extern template class Recording<LeanRecordingReader, DirectReader<LeanRecordingReader>>;
extern template class Recording<SilentRecordingReader, DirectReader<SilentRecordingReader>>;
extern template class Recording<EagerSilentRecordingReader,
                                DirectReader<EagerSilentRecordingReader>>;
extern template class Recording<NoteRecordingReader, DirectReader<NoteRecordingReader>>;
extern template class ChannelRecording<RecordingReader, MidiReader>;
extern template class ChannelRecording<DirectRecordingReader, DirectReader<DirectRecordingReader>>;
extern template class ChannelRecording<LazyRecordingReader, DirectReader<LazyRecordingReader>>;
extern template class ChannelRecording<LeanRecordingReader, DirectReader<LeanRecordingReader>>;
extern template class EventRecording<RecordingReader, MidiReader>;
extern template class EventRecording<DirectRecordingReader, DirectReader<DirectRecordingReader>>;
extern template class EventRecording<LazyRecordingReader, DirectReader<LazyRecordingReader>>;

}  // namespace plenkor::test

#endif  // TESTS_PLENKOR_RECORDING_READER_H
