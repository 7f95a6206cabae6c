#include "verdict_invariants.h"

#include <cstdio>
#include <cstdlib>

#include "judge/midichecker.h"

namespace korvex_fuzz {

namespace {

// Errors 1 to 15; warnings -1 to -30, and below them those of the strict
// checks (-41 to -50) and the content problems of --facts (-51, -52).
bool sound_code(int16_t code) {
  return code == korvex::kNoVerdict || (code >= -30 && code <= -1) ||
         (code >= -52 && code <= -41) || (code >= 1 && code <= 15);
}

}  // namespace

void expect_sound_verdict(int16_t code, const char* message, const char* where) {
  const bool empty = message == nullptr || message[0] == '\0';
  // Comparing the two booleans catches both mismatches: code 5 with an empty message, and
  // kNoVerdict with a text.
  if (sound_code(code) && empty == (code == korvex::kNoVerdict)) return;
  std::fprintf(stderr, "korvex-fuzz: %s gave the verdict %d \"%s\"\n", where, code,
               message == nullptr ? "(none)" : message);
  std::abort();
}

}  // namespace korvex_fuzz
