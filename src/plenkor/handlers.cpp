// Default event operations that do something: the controller operations
// forward to controlchange() with their controller number, the pitch bend
// range re-issues the three controller events it was merged from, and a
// large pause is warned about. Those that do nothing are in plenkor.h.
#include "plenkor/controllers.h"
#include "plenkor/plenkor.h"

namespace plenkor {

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

void MidiReader::largepause(uint32_t) {
  report(ProblemKind::largepause, "Unrealistic large pause found");
}

}  // namespace plenkor
