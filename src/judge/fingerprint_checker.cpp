#include "judge/fingerprint_checker.h"

namespace korvex {

// An error stops the reading, and -quick passes over every track's events:
// the fingerprint covers only what was read.
bool FingerprintChecker::readmidi() {
  startreading();
  const bool whole = DirectReader::readmidi();
  if (code() > 0 || framingonly_) notes_.incomplete();
  return whole;
}

// A pause this large ends the track's reading: what follows it is not read.
void FingerprintChecker::largepause(uint32_t delta) {
  notes_.incomplete();
  DirectReader::largepause(delta);
}

}  // namespace korvex

template class plenkor::DirectReader<korvex::FingerprintChecker, korvex::CheckerCore>;
template class plenkor::Decoder<korvex::FingerprintChecker>;
