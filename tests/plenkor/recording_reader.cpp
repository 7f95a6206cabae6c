#include "plenkor/recording_reader.h"

#include <cstdio>

namespace plenkor::test {

namespace {

std::string args(std::initializer_list<long> values) {
  std::string text;
  for (long v : values) {
    if (!text.empty()) text += ",";
    text += std::to_string(v);
  }
  return text;
}

}  // namespace

std::string hexcode(int value) {
  if (value < 0 || value > 0xFF) return std::to_string(value);
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

std::string hexbytes(const uint8_t* data, size_t len) {
  if (data == nullptr) return "";
  std::string text;
  auto add = [&](size_t i) {
    if (!text.empty()) text += " ";
    text += hexcode(data[i]);
  };
  if (len <= 16) {
    for (size_t i = 0; i < len; ++i) add(i);
  } else {
    for (size_t i = 0; i < 4; ++i) add(i);
    text += " ...";
    add(len - 1);
  }
  return text;
}

RecordingReader::RecordingReader(Bytes& file)
    : RecordingReader(file.data(), static_cast<int32_t>(file.size())) {}

RecordingReader::RecordingReader(uint8_t* block, int32_t size) : MidiReader(block, size, false) {}

RecordingReader::RecordingReader(const char* name, uint8_t mode)
    : MidiReader(name, nullptr, mode) {}

void RecordingReader::record(const std::string& call) {
  log += call + "\n";
  if (oncall) oncall(*this, call.substr(0, call.find('(')));
}

void RecordingReader::error(const char* text) { record(std::string("error(") + text + ")"); }

void RecordingReader::warning(const char* text) { record(std::string("warning(") + text + ")"); }

int32_t RecordingReader::readevent(int32_t end) {
  const int32_t result = MidiReader::readevent(end);
  results.push_back(result);
  return result;
}

void RecordingReader::header(int16_t format, int16_t ntracks, int16_t unitsperbeat) {
  posatheader = pos_;
  record("header(" + args({format, ntracks, unitsperbeat}) + ")");
}

void RecordingReader::trackstart(int16_t track, uint32_t chunklen, int16_t trackchannel) {
  posattrackstart = pos_;
  record("trackstart(" + args({track, static_cast<long>(chunklen), trackchannel}) + ")");
}

void RecordingReader::trackend(int16_t track) { record("trackend(" + args({track}) + ")"); }

void RecordingReader::deltatime(uint32_t delta) {
  record("deltatime(" + args({static_cast<long>(delta)}) + ")");
}

void RecordingReader::rawevent(int16_t status, uint16_t len, const uint8_t* data) {
  record("rawevent(" + hexcode(status) + "," + args({len}) + "," + hexbytes(data, len) + ")");
}

void RecordingReader::rawfileevent(int16_t status, std::FILE* file, int32_t pos, int32_t len) {
  lastfile = file;
  record("rawfileevent(" + hexcode(status) + "," + args({pos, len}) + ")");
}

void RecordingReader::metaevent(int16_t type, uint16_t len, const uint8_t* data) {
  record("metaevent(" + hexcode(type) + "," + args({len}) + "," + hexbytes(data, len) + ")");
}

void RecordingReader::metafileevent(int16_t type, std::FILE* file, int32_t pos, int32_t len) {
  lastfile = file;
  record("metafileevent(" + hexcode(type) + "," + args({pos, len}) + ")");
}

void RecordingReader::textevent(int16_t type, uint16_t len, const char* kind, const uint8_t* data) {
  record("textevent(" + hexcode(type) + "," + args({len}) + "," + (kind ? kind : "null") + "," +
         hexbytes(data, len) + ")");
}

void RecordingReader::endoftrack() { record("endoftrack()"); }
void RecordingReader::channelprefix(int16_t channel) {
  record("channelprefix(" + args({channel}) + ")");
}
void RecordingReader::midiport(int16_t port) { record("midiport(" + args({port}) + ")"); }
void RecordingReader::sequencenumber(uint16_t number) {
  record("sequencenumber(" + args({number}) + ")");
}
void RecordingReader::smpteoffset(int16_t rate, int16_t hours, int16_t minutes, int16_t seconds,
                                  int16_t frames, int16_t subframes) {
  record("smpteoffset(" + args({rate, hours, minutes, seconds, frames, subframes}) + ")");
}
void RecordingReader::timesignature(int16_t numerator, int16_t denominator, int16_t clocksperclick,
                                    int16_t notated32nds) {
  record("timesignature(" + args({numerator, denominator, clocksperclick, notated32nds}) + ")");
}
void RecordingReader::settempo(uint32_t tempo) {
  record("settempo(" + args({static_cast<long>(tempo)}) + ")");
}
void RecordingReader::keysignature(int16_t sharps, int16_t minor) {
  record("keysignature(" + args({sharps, minor}) + ")");
}

void RecordingReader::programchange(int16_t channel, int16_t program) {
  record("programchange(" + args({channel, program}) + ")");
}
void RecordingReader::controlchange(int16_t channel, int16_t controller, int16_t value) {
  record("controlchange(" + args({channel, controller, value}) + ")");
}

#define PLENKOR_RECORD_CONTROLLER(name)                        \
  void RecordingReader::name(int16_t channel, int16_t value) { \
    record(#name "(" + args({channel, value}) + ")");          \
  }
PLENKOR_RECORD_CONTROLLER(bankselect)
PLENKOR_RECORD_CONTROLLER(modulation)
PLENKOR_RECORD_CONTROLLER(breathcontrol)
PLENKOR_RECORD_CONTROLLER(footcontrol)
PLENKOR_RECORD_CONTROLLER(portamentotime)
PLENKOR_RECORD_CONTROLLER(dataentry)
PLENKOR_RECORD_CONTROLLER(mainvolume)
PLENKOR_RECORD_CONTROLLER(panpot)
PLENKOR_RECORD_CONTROLLER(expression)
PLENKOR_RECORD_CONTROLLER(bankselectlsb)
PLENKOR_RECORD_CONTROLLER(sustain)
PLENKOR_RECORD_CONTROLLER(reverbdepth)
PLENKOR_RECORD_CONTROLLER(chorusdepth)
PLENKOR_RECORD_CONTROLLER(dataincrement)
PLENKOR_RECORD_CONTROLLER(datadecrement)
PLENKOR_RECORD_CONTROLLER(rpnlsb)
PLENKOR_RECORD_CONTROLLER(rpnmsb)
PLENKOR_RECORD_CONTROLLER(pitchbendrange)
PLENKOR_RECORD_CONTROLLER(pitchbend)
PLENKOR_RECORD_CONTROLLER(channelpressure)
#undef PLENKOR_RECORD_CONTROLLER

void RecordingReader::noteon(int16_t channel, int16_t note, int16_t velocity) {
  record("noteon(" + args({channel, note, velocity}) + ")");
}
void RecordingReader::noteoff(int16_t channel, int16_t note, int16_t velocity) {
  record("noteoff(" + args({channel, note, velocity}) + ")");
}
void RecordingReader::keypressure(int16_t channel, int16_t note, int16_t pressure) {
  record("keypressure(" + args({channel, note, pressure}) + ")");
}
void RecordingReader::songposition(int16_t value) { record("songposition(" + args({value}) + ")"); }
void RecordingReader::songselect(int16_t song) { record("songselect(" + args({song}) + ")"); }
void RecordingReader::tunerequest() { record("tunerequest()"); }
void RecordingReader::timingclock() { record("timingclock()"); }
void RecordingReader::midistart() { record("midistart()"); }
void RecordingReader::midicontinue() { record("midicontinue()"); }
void RecordingReader::midistop() { record("midistop()"); }
void RecordingReader::activesensing() { record("activesensing()"); }

void RecordingReader::sysexevent(uint16_t len, const uint8_t* data) {
  record("sysexevent(" + args({len}) + "," + hexbytes(data, len) + ")");
}
void RecordingReader::sysexfileevent(std::FILE* file, int32_t pos, int32_t len) {
  lastfile = file;
  record("sysexfileevent(" + args({pos, len}) + ")");
}
void RecordingReader::xgsystemon() { record("xgsystemon()"); }
void RecordingReader::gmsystemon() { record("gmsystemon()"); }
void RecordingReader::gsreset() { record("gsreset()"); }
void RecordingReader::gsexit() { record("gsexit()"); }

void RecordingReader::endofmidi() { record("endofmidi()"); }
void RecordingReader::largepause(uint32_t delta) {
  record("largepause(" + args({static_cast<long>(delta)}) + ")");
}
void RecordingReader::progress(int16_t percent) {
  if (logprogress) record("progress(" + args({percent}) + ")");
}

}  // namespace plenkor::test
