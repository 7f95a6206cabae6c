// Writes the bytes of Standard MIDI Files for the benchmark data: one
// TrackWriter per track chunk, assembled into a file by make_smf.
//
//   file  := "MThd" 6:u32 format:u16 ntracks:u16 division:u16 track*
//   track := "MTrk" length:u32 (delta:varlen event)*
#ifndef KORVEX_BENCH_SMFWRITER_H
#define KORVEX_BENCH_SMFWRITER_H

#include <cstdint>
#include <string_view>
#include <vector>

namespace korvex::bench {

using Bytes = std::vector<uint8_t>;

class TrackWriter {
 public:
  // The delta time before the next event.
  void wait(uint32_t ticks) { pending_ += ticks; }

  // A channel message; its status byte is left out when it repeats the last
  // one (running status). `second` < 0 for the one-byte messages.
  void channel(uint8_t status, uint8_t first, int second = -1);
  void meta(uint8_t type, const Bytes& data);
  void text(uint8_t type, std::string_view text);
  void tempo(uint32_t micros_per_quarter);
  void timesignature(uint8_t numerator, uint8_t exponent);
  // `body` is everything after F0 up to and including the closing F7.
  void sysex(const Bytes& body);
  // An event whose status byte is no status a track may hold (damage).
  void badstatus(uint8_t status);
  void endoftrack();

  size_t size() const { return bytes_.size(); }
  const Bytes& bytes() const { return bytes_; }

 private:
  void delta();

  Bytes bytes_;
  uint32_t pending_ = 0;
  uint8_t running_ = 0;  // 0: the next channel message carries its status
};

void put_varlen(Bytes& out, uint32_t value);

// A whole file: the header chunk, then one track chunk per writer.
Bytes make_smf(uint16_t format, uint16_t division, const std::vector<TrackWriter>& tracks);

}  // namespace korvex::bench

#endif  // KORVEX_BENCH_SMFWRITER_H
