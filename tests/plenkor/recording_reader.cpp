/*
 * Turns the calls a reader makes on its receiver into lines of text that a test can compare as a
 * whole. An operation formats its arguments with args(), hexcode() or hexbytes() and passes the
 * finished line to record() or recordchannel(); record() adds it to nonchannellog and then goes
 * through recordchannel(), which adds it to log and runs the oncall handler. Operations that watch
 * the clock call recordtime() first, so the time is logged before a handler can change anything.
 * The template bodies live here alone, which is why the explicit instantiations at the end are
 * needed.
 */
#include "plenkor/recording_reader.h"

#include <cstdio>

namespace plenkor::test {

namespace {

// Joins the values with commas and no spaces: {0, 60, 100} becomes "0,60,100". The braces refuse
// narrowing, so callers cast uint32_t values to long themselves; the 16-bit arguments fit without
// a cast.
std::string args(std::initializer_list<long> values) {
  std::string text;
  for (long v : values) {
    if (!text.empty()) text += ",";
    text += std::to_string(v);
  }
  return text;
}

}  // namespace

// The two forms cannot be confused: 10 gives "0A", while a decimal result has a minus sign or at
// least three digits, as in "-1" or "256".
std::string hexcode(int value) {
  if (value < 0 || value > 0xFF) return std::to_string(value);
  // Room for two digits and the terminating zero; the range check above keeps the value from
  // needing more.
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// Null data gives an empty string whatever `len` says, and so does a length of zero. Callers log
// the length separately, so these cases still show in the line.
std::string hexbytes(const uint8_t* data, size_t len) {
  if (data == nullptr) return "";
  std::string text;
  auto add = [&](size_t i) {
    if (!text.empty()) text += " ";
    text += hexcode(data[i]);
  };
  // Up to 16 bytes are written in full. The 17 bytes 00 to 10 become "00 01 02 03 ... 10", so two
  // long messages that differ only in between log the same data.
  if (len <= 16) {
    for (size_t i = 0; i < len; ++i) add(i);
  } else {
    for (size_t i = 0; i < 4; ++i) add(i);
    text += " ...";
    add(len - 1);
  }
  return text;
}

// Takes the address and size of the buffer once, so the vector must not be resized while the
// reader is in use: that could move its bytes. The size has to fit in an int32_t.
template <class Self, class Base>
Recording<Self, Base>::Recording(Bytes& file)
    : Recording(file.data(), static_cast<int32_t>(file.size())) {}

template <class Self, class Base>
Recording<Self, Base>::Recording(uint8_t* block, int32_t size) : Base(block, size, false) {}

template <class Self, class Base>
Recording<Self, Base>::Recording(const char* name, uint8_t mode) : Base(name, nullptr, mode) {}

// For operations outside the channel group: the line lands in both logs. nonchannellog is filled
// first because recordchannel() runs the handler, which then finds both logs complete.
template <class Self, class Base>
void Recording<Self, Base>::record(const std::string& call) {
  nonchannellog += call + "\n";
  recordchannel(call);
}

template <class Self, class Base>
void Recording<Self, Base>::recordchannel(const std::string& call) {
  log += call + "\n";
  // An empty std::function throws when called, hence the test. The handler gets the text before
  // the parenthesis, "trackstart" for "trackstart(1,4,-1)". The cast down to Self holds because
  // Self is the class that derives from this one.
  if (oncall) oncall(static_cast<Self&>(*this), call.substr(0, call.find('(')));
}

template <class Self, class Base>
void Recording<Self, Base>::recordtime(bool sync) {
  // Decided at compile time, so synctime() is compiled only for receivers with lazy time. When
  // `sync` is false the fields are logged as they stand, which lets a test see whether the decoder
  // had already updated them.
  if constexpr (Self::lazytime) {
    if (sync) this->synctime();
  }
  timelog += args({static_cast<long>(this->ticks_), static_cast<long>(this->millis_),
                   static_cast<long>(this->millifrac_)}) +
             "\n";
}

// The text must not be null, since it is appended to a std::string. The base's own error() is not
// called, so the message goes to the log alone.
template <class Self, class Base>
void Recording<Self, Base>::error(const char* text) {
  recordtime(true);
  record(std::string("error(") + text + ")");
}

template <class Self, class Base>
void Recording<Self, Base>::warning(const char* text) {
  recordtime(true);
  record(std::string("warning(") + text + ")");
}

template <class Self, class Base>
int32_t EventRecording<Self, Base>::readevent(int32_t end) {
  // The base runs first, so the operations it calls are logged before the result is stored.
  // rules_test.cpp expects 3 here for a system message with two data bytes: the status and its
  // data.
  const int32_t result = Base::readevent(end);
  this->results.push_back(result);
  return result;
}

template <class Self, class Base>
void Recording<Self, Base>::header(int16_t format, uint16_t ntracks, int16_t unitsperbeat) {
  // Read before record(), whose handler may move pos_. A later call overwrites it; -1 means that
  // no header was handed over.
  posatheader = this->pos_;
  record("header(" + args({format, ntracks, unitsperbeat}) + ")");
}

template <class Self, class Base>
void Recording<Self, Base>::trackstart(uint16_t track, uint32_t chunklen, int16_t trackchannel) {
  // Holds the position of the latest track only, as each call replaces the one before.
  posattrackstart = this->pos_;
  record("trackstart(" + args({track, static_cast<long>(chunklen), trackchannel}) + ")");
}

template <class Self, class Base>
void Recording<Self, Base>::trackend(uint16_t track) {
  // No sync here: the decoder has to bring lazy time up to date before this call, and timelog
  // shows what it left.
  recordtime(false);
  record("trackend(" + args({track}) + ")");
}

template <class Self, class Base>
void EventRecording<Self, Base>::deltatime(uint32_t delta) {
  this->record("deltatime(" + args({static_cast<long>(delta)}) + ")");
}

// Logged through recordchannel(), so it stays out of nonchannellog. Status 0x90 with the two bytes
// 3C 40 gives "rawevent(90,2,3C 40)".
template <class Self, class Base>
void ChannelRecording<Self, Base>::rawevent(int16_t status, uint16_t len, const uint8_t* data) {
  this->recordchannel("rawevent(" + hexcode(status) + "," + args({len}) + "," +
                      hexbytes(data, len) + ")");
}

template <class Self, class Base>
void Recording<Self, Base>::rawfileevent(int16_t status, std::FILE* file, int32_t pos,
                                         int32_t len) {
  // A stream's address can differ from run to run and would spoil the comparison of logs, so it is
  // kept in lastfile and only position and length are written.
  lastfile = file;
  record("rawfileevent(" + hexcode(status) + "," + args({pos, len}) + ")");
}

template <class Self, class Base>
void Recording<Self, Base>::metaevent(int16_t type, uint16_t len, const uint8_t* data) {
  record("metaevent(" + hexcode(type) + "," + args({len}) + "," + hexbytes(data, len) + ")");
}

template <class Self, class Base>
void Recording<Self, Base>::metafileevent(int16_t type, std::FILE* file, int32_t pos, int32_t len) {
  lastfile = file;
  record("metafileevent(" + hexcode(type) + "," + args({pos, len}) + ")");
}

template <class Self, class Base>
void Recording<Self, Base>::textevent(int16_t type, uint16_t len, const char* kind,
                                      const uint8_t* data) {
  // `kind` may be null and is then written as "null"; adding a null pointer to a string would be
  // undefined.
  record("textevent(" + hexcode(type) + "," + args({len}) + "," + (kind ? kind : "null") + "," +
         hexbytes(data, len) + ")");
}

template <class Self, class Base>
void Recording<Self, Base>::endoftrack() {
  record("endoftrack()");
}
template <class Self, class Base>
void Recording<Self, Base>::channelprefix(int16_t channel) {
  record("channelprefix(" + args({channel}) + ")");
}
template <class Self, class Base>
void Recording<Self, Base>::midiport(int16_t port) {
  record("midiport(" + args({port}) + ")");
}
template <class Self, class Base>
void Recording<Self, Base>::sequencenumber(uint16_t number) {
  record("sequencenumber(" + args({number}) + ")");
}
template <class Self, class Base>
void Recording<Self, Base>::smpteoffset(int16_t rate, int16_t hours, int16_t minutes,
                                        int16_t seconds, int16_t frames, int16_t subframes) {
  record("smpteoffset(" + args({rate, hours, minutes, seconds, frames, subframes}) + ")");
}
template <class Self, class Base>
void Recording<Self, Base>::timesignature(int16_t numerator, int16_t denominator,
                                          int16_t clocksperclick, int16_t notated32nds) {
  record("timesignature(" + args({numerator, denominator, clocksperclick, notated32nds}) + ")");
}
template <class Self, class Base>
void Recording<Self, Base>::settempo(uint32_t tempo) {
  // As in trackend(), the time is logged unsynced, before the tempo is recorded.
  recordtime(false);
  record("settempo(" + args({static_cast<long>(tempo)}) + ")");
}
template <class Self, class Base>
void Recording<Self, Base>::keysignature(int16_t sharps, int16_t minor) {
  record("keysignature(" + args({sharps, minor}) + ")");
}

template <class Self, class Base>
void ChannelRecording<Self, Base>::programchange(int16_t channel, int16_t program) {
  this->recordchannel("programchange(" + args({channel, program}) + ")");
}
template <class Self, class Base>
void ChannelRecording<Self, Base>::controlchange(int16_t channel, int16_t controller,
                                                 int16_t value) {
  this->recordchannel("controlchange(" + args({channel, controller, value}) + ")");
}

// #name puts the method's own name into the log, so the two cannot drift apart: bankselect on
// channel 3 with value 1 gives "bankselect(3,1)". `Class` picks the layer that defines the method.
#define PLENKOR_RECORD_CONTROLLER(Class, name)                     \
  template <class Self, class Base>                                \
  void Class<Self, Base>::name(int16_t channel, int16_t value) {   \
    this->recordchannel(#name "(" + args({channel, value}) + ")"); \
  }
// rpnmsb and pitchbendrange are defined in Recording, so receivers without the channel layer
// record them too. They still go through recordchannel() and therefore never reach nonchannellog.
PLENKOR_RECORD_CONTROLLER(ChannelRecording, bankselect)
PLENKOR_RECORD_CONTROLLER(ChannelRecording, modulation)
PLENKOR_RECORD_CONTROLLER(ChannelRecording, breathcontrol)
PLENKOR_RECORD_CONTROLLER(ChannelRecording, footcontrol)
PLENKOR_RECORD_CONTROLLER(ChannelRecording, portamentotime)
PLENKOR_RECORD_CONTROLLER(ChannelRecording, dataentry)
PLENKOR_RECORD_CONTROLLER(ChannelRecording, mainvolume)
PLENKOR_RECORD_CONTROLLER(ChannelRecording, panpot)
PLENKOR_RECORD_CONTROLLER(ChannelRecording, expression)
PLENKOR_RECORD_CONTROLLER(ChannelRecording, bankselectlsb)
PLENKOR_RECORD_CONTROLLER(ChannelRecording, sustain)
PLENKOR_RECORD_CONTROLLER(ChannelRecording, reverbdepth)
PLENKOR_RECORD_CONTROLLER(ChannelRecording, chorusdepth)
PLENKOR_RECORD_CONTROLLER(ChannelRecording, dataincrement)
PLENKOR_RECORD_CONTROLLER(ChannelRecording, datadecrement)
PLENKOR_RECORD_CONTROLLER(ChannelRecording, rpnlsb)
PLENKOR_RECORD_CONTROLLER(Recording, rpnmsb)
PLENKOR_RECORD_CONTROLLER(Recording, pitchbendrange)
PLENKOR_RECORD_CONTROLLER(ChannelRecording, pitchbend)
PLENKOR_RECORD_CONTROLLER(ChannelRecording, channelpressure)
#undef PLENKOR_RECORD_CONTROLLER

template <class Self, class Base>
void ChannelRecording<Self, Base>::noteon(int16_t channel, int16_t note, int16_t velocity) {
  this->recordchannel("noteon(" + args({channel, note, velocity}) + ")");
}
template <class Self, class Base>
void ChannelRecording<Self, Base>::noteoff(int16_t channel, int16_t note, int16_t velocity) {
  this->recordchannel("noteoff(" + args({channel, note, velocity}) + ")");
}
template <class Self, class Base>
void ChannelRecording<Self, Base>::keypressure(int16_t channel, int16_t note, int16_t pressure) {
  this->recordchannel("keypressure(" + args({channel, note, pressure}) + ")");
}
template <class Self, class Base>
void Recording<Self, Base>::songposition(int16_t value) {
  record("songposition(" + args({value}) + ")");
}
template <class Self, class Base>
void Recording<Self, Base>::songselect(int16_t song) {
  record("songselect(" + args({song}) + ")");
}
template <class Self, class Base>
void Recording<Self, Base>::tunerequest() {
  // The empty parentheses keep the shape of the other lines, and the handler receives
  // "tunerequest".
  record("tunerequest()");
}
template <class Self, class Base>
void Recording<Self, Base>::timingclock() {
  record("timingclock()");
}
template <class Self, class Base>
void Recording<Self, Base>::midistart() {
  record("midistart()");
}
template <class Self, class Base>
void Recording<Self, Base>::midicontinue() {
  record("midicontinue()");
}
template <class Self, class Base>
void Recording<Self, Base>::midistop() {
  record("midistop()");
}
template <class Self, class Base>
void Recording<Self, Base>::activesensing() {
  record("activesensing()");
}

template <class Self, class Base>
void Recording<Self, Base>::sysexevent(uint16_t len, const uint8_t* data) {
  record("sysexevent(" + args({len}) + "," + hexbytes(data, len) + ")");
}
template <class Self, class Base>
void Recording<Self, Base>::sysexfileevent(std::FILE* file, int32_t pos, int32_t len) {
  lastfile = file;
  record("sysexfileevent(" + args({pos, len}) + ")");
}
template <class Self, class Base>
void Recording<Self, Base>::xgsystemon() {
  record("xgsystemon()");
}
template <class Self, class Base>
void Recording<Self, Base>::gmsystemon() {
  record("gmsystemon()");
}
template <class Self, class Base>
void Recording<Self, Base>::gsreset() {
  record("gsreset()");
}
template <class Self, class Base>
void Recording<Self, Base>::gsexit() {
  record("gsexit()");
}

template <class Self, class Base>
void Recording<Self, Base>::endofmidi() {
  record("endofmidi()");
}
template <class Self, class Base>
void Recording<Self, Base>::largepause(uint32_t delta) {
  // Synced, as in error() and warning(): a receiver with lazy time may not have current fields at
  // this point.
  recordtime(true);
  record("largepause(" + args({static_cast<long>(delta)}) + ")");
}
template <class Self, class Base>
void Recording<Self, Base>::progress(int16_t percent) {
  // With logprogress off, neither the logs nor the oncall handler learn of the call.
  if (logprogress) record("progress(" + args({percent}) + ")");
}

// No oncall handler is set for it, so its operations stay quiet: they only
// add to its logs.
void NoteRecordingReader::deltatime(uint32_t delta) {
  record("deltatime(" + args({static_cast<long>(delta)}) + ")");
}
// The flag alone chooses the name, so velocity 0 with `on` set is still "noteon(0,60,0)". Unlike
// ChannelRecording, this class uses record() for notes and program changes, so they appear in
// nonchannellog as well.
void NoteRecordingReader::note(int16_t channel, int16_t note, int16_t velocity, bool on) {
  record((on ? "noteon(" : "noteoff(") + args({channel, note, velocity}) + ")");
}
void NoteRecordingReader::programchange(int16_t channel, int16_t program) {
  record("programchange(" + args({channel, program}) + ")");
}

// The header declares these same instantiations extern, so other sources rely on the ones made
// here. A new receiver needs its line in both places, or its members are missing at link time.
template class Recording<RecordingReader, MidiReader>;
template class Recording<DirectRecordingReader, DirectReader<DirectRecordingReader>>;
template class Recording<LazyRecordingReader, DirectReader<LazyRecordingReader>>;
template class Recording<LeanRecordingReader, DirectReader<LeanRecordingReader>>;
template class Recording<SilentRecordingReader, DirectReader<SilentRecordingReader>>;
template class Recording<EagerSilentRecordingReader, DirectReader<EagerSilentRecordingReader>>;
template class Recording<NoteRecordingReader, DirectReader<NoteRecordingReader>>;
// Instantiating a derived class does not explicitly instantiate the members of its base, so each
// layer has its own list. Receivers that keep the reader's channel operations are absent from this
// one.
template class ChannelRecording<RecordingReader, MidiReader>;
template class ChannelRecording<DirectRecordingReader, DirectReader<DirectRecordingReader>>;
template class ChannelRecording<LazyRecordingReader, DirectReader<LazyRecordingReader>>;
template class ChannelRecording<LeanRecordingReader, DirectReader<LeanRecordingReader>>;
// Only the receivers that record readevent() and deltatime() through EventRecording belong here;
// NoteRecordingReader defines its own deltatime() instead.
template class EventRecording<RecordingReader, MidiReader>;
template class EventRecording<DirectRecordingReader, DirectReader<DirectRecordingReader>>;
template class EventRecording<LazyRecordingReader, DirectReader<LazyRecordingReader>>;

}  // namespace plenkor::test
