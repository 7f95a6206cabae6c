#include "judge/fact_checker.h"

#include <cinttypes>
#include <cstdio>

namespace korvex {

namespace {

constexpr int16_t kLyricType = 5;

}  // namespace

bool FactChecker::readmidi() {
  startreading();
  const bool whole = DirectReader::readmidi();
  // An error stops the reading; -quick passes over every track's events.
  if (code() > 0 || framingonly_) tally_.incomplete();
  return whole;
}

void FactChecker::header(int16_t format, uint16_t ntracks, int16_t unitsperbeat) {
  CheckerCore::header(format, ntracks, unitsperbeat);
  hasheader_ = true;
  tally_.header(format, unitsperbeat);
  if (fingerprint_ != nullptr) fingerprint_->header(unitsperbeat);
}

void FactChecker::trackstart(uint16_t track, uint32_t chunklen, int16_t trackchannel) {
  tally_.trackstart();
  if (fingerprint_ != nullptr) fingerprint_->trackstart();
  CheckerCore::trackstart(track, chunklen, trackchannel);
}

// The content problems of a track are told once each, at its end, with
// their count, so that they never crowd another problem out of the list.
void FactChecker::trackend(uint16_t track) {
  const FactTally::TrackFaults faults = tally_.trackend();
  if (fingerprint_ != nullptr) fingerprint_->trackend();
  char text[64];
  if (faults.stuck != 0) {
    std::snprintf(text, sizeof text, "%" PRIu64 " %s never released", faults.stuck,
                  faults.stuck == 1 ? "note" : "notes");
    report(plenkor::ProblemKind::stucknotes, text);
  }
  if (faults.unstruck != 0) {
    std::snprintf(text, sizeof text, "%" PRIu64 " %s released never struck", faults.unstruck,
                  faults.unstruck == 1 ? "note" : "notes");
    report(plenkor::ProblemKind::unstrucknotes, text);
  }
  CheckerCore::trackend(track);
}

void FactChecker::timesignature(int16_t numerator, int16_t denominator, int16_t clocksperclick,
                                int16_t notated32nds) {
  CheckerCore::timesignature(numerator, denominator, clocksperclick, notated32nds);
  tally_.timesignature(numerator, denominator);
}

void FactChecker::textevent(int16_t type, uint16_t, const char*, const uint8_t*) {
  if (type == kLyricType) tally_.lyric();
}

// A pause this large ends the track's reading: what follows it is not read.
void FactChecker::largepause(uint32_t delta) {
  tally_.incomplete();
  DirectReader::largepause(delta);
}

std::optional<FileFacts> FactChecker::facts() {
  if (!hasheader_) return std::nullopt;
  return tally_.finish();
}

}  // namespace korvex

template class plenkor::DirectReader<korvex::FactChecker, korvex::CheckerCore>;
template class plenkor::Decoder<korvex::FactChecker>;
