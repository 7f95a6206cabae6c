// Controller numbers that have an operation of their own in MidiReader.
#ifndef PLENKOR_CONTROLLERS_H
#define PLENKOR_CONTROLLERS_H

#include <cstdint>

namespace plenkor {

enum Controller : int16_t {
  kBankSelect = 0,
  kModulation = 1,
  kBreathControl = 2,
  kFootControl = 4,
  kPortamentoTime = 5,
  kDataEntry = 6,
  kMainVolume = 7,
  kPanpot = 10,
  kExpression = 11,
  kBankSelectLsb = 32,
  kSustain = 64,
  kReverbDepth = 91,
  kChorusDepth = 93,
  kDataIncrement = 96,
  kDataDecrement = 97,
  kRpnLsb = 100,
  kRpnMsb = 101,
};

}  // namespace plenkor

#endif  // PLENKOR_CONTROLLERS_H
