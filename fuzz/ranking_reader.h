// A reader that ranks every error and warning with the checker's own
// tables, over any window. MidiChecker opens only a path through the
// 1024-byte window; this one also reads whole files and memory blocks. It
// has none of the checker's own checks, so the decoder also runs through
// framing the checker would stop at.
#ifndef KORVEX_FUZZ_RANKING_READER_H
#define KORVEX_FUZZ_RANKING_READER_H

#include <cstdint>

#include "judge/midichecker.h"
#include "plenkor/plenkor.h"

namespace korvex_fuzz {

class RankingReader : public plenkor::MidiReader {
 public:
  RankingReader(const char* path, uint8_t mode, uint16_t options);
  // The block stays the caller's.
  RankingReader(uint8_t* block, int32_t size, uint16_t options);

  void error(const char* text) override;
  void warning(const char* text) override;

  int16_t code() const { return code_; }
  const char* message() const { return message_; }

 private:
  void keep(int16_t rank, const char* text);

  char message_[256] = {};
  int16_t code_ = korvex::kNoVerdict;
};

}  // namespace korvex_fuzz

#endif  // KORVEX_FUZZ_RANKING_READER_H
