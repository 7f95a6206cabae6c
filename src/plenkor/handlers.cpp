// Default event operations: most do nothing, the controller operations
// forward to controlchange() with their controller number, and the
// pitch bend range re-issues the three controller events it was merged from.
#include "plenkor/controllers.h"
#include "plenkor/plenkor.h"

namespace plenkor {

void MidiReader::header(int16_t, int16_t, int16_t) {}
void MidiReader::trackstart(int16_t, uint32_t, int16_t) {}
void MidiReader::trackend(int16_t) {}
void MidiReader::deltatime(uint32_t) {}
void MidiReader::rawevent(int16_t, uint16_t, const uint8_t*) {}
void MidiReader::rawfileevent(int16_t, std::FILE*, int32_t, int32_t) {}
void MidiReader::metaevent(int16_t, uint16_t, const uint8_t*) {}
void MidiReader::metafileevent(int16_t, std::FILE*, int32_t, int32_t) {}
void MidiReader::textevent(int16_t, uint16_t, const char*, const uint8_t*) {}
void MidiReader::endoftrack() {}
void MidiReader::channelprefix(int16_t) {}
void MidiReader::midiport(int16_t) {}
void MidiReader::sequencenumber(uint16_t) {}
void MidiReader::smpteoffset(int16_t, int16_t, int16_t, int16_t, int16_t, int16_t) {}
void MidiReader::timesignature(int16_t, int16_t, int16_t, int16_t) {}
void MidiReader::settempo(uint32_t) {}
void MidiReader::keysignature(int16_t, int16_t) {}
void MidiReader::programchange(int16_t, int16_t) {}
void MidiReader::controlchange(int16_t, int16_t, int16_t) {}

void MidiReader::bankselect(int16_t c, int16_t v) { controlchange(c, kBankSelect, v); }
void MidiReader::modulation(int16_t c, int16_t v) { controlchange(c, kModulation, v); }
void MidiReader::breathcontrol(int16_t c, int16_t v) { controlchange(c, kBreathControl, v); }
void MidiReader::footcontrol(int16_t c, int16_t v) { controlchange(c, kFootControl, v); }
void MidiReader::portamentotime(int16_t c, int16_t v) { controlchange(c, kPortamentoTime, v); }
void MidiReader::dataentry(int16_t c, int16_t v) { controlchange(c, kDataEntry, v); }
void MidiReader::mainvolume(int16_t c, int16_t v) { controlchange(c, kMainVolume, v); }
void MidiReader::panpot(int16_t c, int16_t v) { controlchange(c, kPanpot, v); }
void MidiReader::expression(int16_t c, int16_t v) { controlchange(c, kExpression, v); }
void MidiReader::bankselectlsb(int16_t c, int16_t v) { controlchange(c, kBankSelectLsb, v); }
void MidiReader::sustain(int16_t c, int16_t v) { controlchange(c, kSustain, v); }
void MidiReader::reverbdepth(int16_t c, int16_t v) { controlchange(c, kReverbDepth, v); }
void MidiReader::chorusdepth(int16_t c, int16_t v) { controlchange(c, kChorusDepth, v); }
void MidiReader::dataincrement(int16_t c, int16_t v) { controlchange(c, kDataIncrement, v); }
void MidiReader::datadecrement(int16_t c, int16_t v) { controlchange(c, kDataDecrement, v); }
void MidiReader::rpnlsb(int16_t c, int16_t v) { controlchange(c, kRpnLsb, v); }
void MidiReader::rpnmsb(int16_t c, int16_t v) { controlchange(c, kRpnMsb, v); }

// A subclass that does not override this sees the same controller events as
// if no merge had happened, with value 0 for controller 101.
void MidiReader::pitchbendrange(int16_t channel, int16_t value) {
  rpnmsb(channel, 0);
  deltatime(0);
  rpnlsb(channel, 0);
  deltatime(0);
  dataentry(channel, value);
}

void MidiReader::noteon(int16_t, int16_t, int16_t) {}
void MidiReader::noteoff(int16_t, int16_t, int16_t) {}
void MidiReader::pitchbend(int16_t, int16_t) {}
void MidiReader::keypressure(int16_t, int16_t, int16_t) {}
void MidiReader::channelpressure(int16_t, int16_t) {}
void MidiReader::songposition(int16_t) {}
void MidiReader::songselect(int16_t) {}
void MidiReader::tunerequest() {}
void MidiReader::timingclock() {}
void MidiReader::midistart() {}
void MidiReader::midicontinue() {}
void MidiReader::midistop() {}
void MidiReader::activesensing() {}
void MidiReader::sysexevent(uint16_t, const uint8_t*) {}
void MidiReader::sysexfileevent(std::FILE*, int32_t, int32_t) {}
void MidiReader::xgsystemon() {}
void MidiReader::gmsystemon() {}
void MidiReader::gsreset() {}
void MidiReader::gsexit() {}
void MidiReader::endofmidi() {}

void MidiReader::largepause(uint32_t) { warning("Unrealistic large pause found"); }

void MidiReader::progress(int16_t) {}

}  // namespace plenkor
