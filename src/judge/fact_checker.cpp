/*
 * Gathers a file's facts in the same reading that judges it: the overrides hand what the reader
 * decodes to a tally, and several pass it on to CheckerCore as well. readmidi() drives the
 * reading, and facts() closes the tally afterwards. In the fingerprinted instantiation the
 * header's time division and the track boundaries also go to the fingerprint.
 */
#include "judge/fact_checker.h"

#include <cinttypes>
#include <cstdio>

namespace korvex {

namespace {

// The Standard MIDI File meta event number of a lyric.
constexpr int16_t kLyricType = 5;

}  // namespace

template <bool kFingerprinted>
bool BasicFactChecker<kFingerprinted>::readmidi() {
  this->startreading();
  // The overrides below run inside this call, so whether the facts are incomplete can be tested
  // only after it.
  const bool whole = Base::readmidi();
  // An error stops the reading; -quick passes over every track's events.
  if (this->code() > 0 || this->framingonly_) tally_.incomplete();
  return whole;
}

template <bool kFingerprinted>
void BasicFactChecker<kFingerprinted>::header(int16_t format, uint16_t ntracks,
                                              int16_t unitsperbeat) {
  CheckerCore::header(format, ntracks, unitsperbeat);
  hasheader_ = true;
  tally_.header(format, unitsperbeat);
  // Without fingerprinting, fingerprint_ stays null; `if constexpr` drops the call through it.
  if constexpr (kFingerprinted) fingerprint_->header(unitsperbeat);
}

template <bool kFingerprinted>
void BasicFactChecker<kFingerprinted>::trackstart(uint16_t track, uint32_t chunklen,
                                                  int16_t trackchannel) {
  tally_.trackstart();
  if constexpr (kFingerprinted) fingerprint_->trackstart();
  CheckerCore::trackstart(track, chunklen, trackchannel);
}

// The content problems of a track are told once each, at its end, with
// their count, so that they never crowd another problem out of the list.
template <bool kFingerprinted>
void BasicFactChecker<kFingerprinted>::trackend(uint16_t track) {
  const FactTally::TrackFaults faults = tally_.trackend();
  if constexpr (kFingerprinted) fingerprint_->trackend();
  // The longest text, a 20-digit count with " notes released never struck", takes 49 bytes with
  // its NUL.
  char text[64];
  if (faults.stuck != 0) {
    // A count of 1 gives "1 note never released", 3 gives "3 notes never released".
    std::snprintf(text, sizeof text, "%" PRIu64 " %s never released", faults.stuck,
                  faults.stuck == 1 ? "note" : "notes");
    this->report(plenkor::ProblemKind::stucknotes, text);
  }
  if (faults.unstruck != 0) {
    std::snprintf(text, sizeof text, "%" PRIu64 " %s released never struck", faults.unstruck,
                  faults.unstruck == 1 ? "note" : "notes");
    this->report(plenkor::ProblemKind::unstrucknotes, text);
  }
  CheckerCore::trackend(track);
}

template <bool kFingerprinted>
void BasicFactChecker<kFingerprinted>::timesignature(int16_t numerator, int16_t denominator,
                                                     int16_t clocksperclick, int16_t notated32nds) {
  CheckerCore::timesignature(numerator, denominator, clocksperclick, notated32nds);
  tally_.timesignature(numerator, denominator);
}

template <bool kFingerprinted>
void BasicFactChecker<kFingerprinted>::textevent(int16_t type, uint16_t, const char*,
                                                 const uint8_t*) {
  if (type == kLyricType) tally_.lyric();
}

// A pause this large ends the track's reading: what follows it is not read.
template <bool kFingerprinted>
void BasicFactChecker<kFingerprinted>::largepause(uint32_t delta) {
  tally_.incomplete();
  Base::largepause(delta);
}

template <bool kFingerprinted>
std::optional<FileFacts> BasicFactChecker<kFingerprinted>::facts() {
  // A header followed by an error still yields facts, marked incomplete by readmidi().
  if (!hasheader_) return std::nullopt;
  return tally_.finish();
}

// The member definitions are visible only here, so the header's extern declarations rely on these
// instantiations to link.
template class BasicFactChecker<false>;
template class BasicFactChecker<true>;

}  // namespace korvex

// These stand outside korvex because an explicit instantiation must appear in a namespace
// enclosing its template.
template class plenkor::DirectReader<korvex::FactChecker, korvex::CheckerCore>;
template class plenkor::Decoder<korvex::FactChecker>;
template class plenkor::DirectReader<korvex::FingerprintedFactChecker, korvex::CheckerCore>;
template class plenkor::Decoder<korvex::FingerprintedFactChecker>;
