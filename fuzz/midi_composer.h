// Builds a Standard MIDI File out of fuzzer bytes, so that the decoder's
// deep paths are reached and not only the header checks: a header, tracks
// of events with delta times and running status, channel messages with the
// controller sequences the decoder merges, meta events of every kind the
// decoder tells apart, system exclusive messages with right and wrong
// lengths, and now and then a fault (a wrong length, a stray byte, a data
// byte out of range, a missing end of track, data around the file).
//
//   file   := [prefix] header track* [XFIH chunk | trailing bytes]
//   track  := "MTrk" length (delta event)* [delta end-of-track]
#ifndef KORVEX_FUZZ_MIDI_COMPOSER_H
#define KORVEX_FUZZ_MIDI_COMPOSER_H

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvex_fuzz {

class MidiComposer {
 public:
  MidiComposer(const uint8_t* data, size_t size) : fuzz_(data, size) {}

  std::string compose();

 private:
  // One time in `n`, as the bytes decide.
  bool now_and_then(int n = 16);
  // A fault in an event: rarely.
  bool fault();
  uint8_t data_byte();  // 0..127, now and then any byte

  std::string header(uint16_t ntracks);
  std::string track();
  std::string delta();
  std::string event();
  std::string channel_message();
  std::string status(uint8_t status_byte);
  std::string controller_sequence();
  std::string meta_event();
  std::string meta_payload(uint8_t type);
  std::string sysex();
  std::string system_message();
  std::string surroundings_after();

  FuzzedDataProvider fuzz_;
  int running_status_ = -1;  // of the track being built
};

}  // namespace korvex_fuzz

#endif  // KORVEX_FUZZ_MIDI_COMPOSER_H
