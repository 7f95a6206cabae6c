#include "ranking_reader.h"

#include <cstdio>

namespace korvex_fuzz {

RankingReader::RankingReader(const char* path, uint8_t mode, uint16_t options)
    : MidiReader(path, nullptr, mode) {
  options_ = options;
}

RankingReader::RankingReader(uint8_t* block, int32_t size, uint16_t options)
    : MidiReader(block, size, false) {
  options_ = options;
}

// The checker's keeping rule: a higher rank replaces the verdict, an equal
// one leaves the earlier message.
void RankingReader::keep(int16_t rank, const char* text) {
  if (code_ >= rank) return;
  code_ = rank;
  std::snprintf(message_, sizeof message_, "%s", text);
}

void RankingReader::error(const char* text) { keep(korvex::error_rank(text), text); }

void RankingReader::warning(const char* text) {
  if (code_ > 0) return;
  keep(korvex::warning_rank(text), text);
}

}  // namespace korvex_fuzz
