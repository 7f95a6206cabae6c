// What every verdict of the checker must look like, whatever it has read.
#ifndef KORVEX_FUZZ_VERDICT_INVARIANTS_H
#define KORVEX_FUZZ_VERDICT_INVARIANTS_H

#include <cstdint>

namespace korvex_fuzz {

// The code is -32767 (nothing found), -30..-1 (a warning) or 1..15 (an
// error), and the message is empty exactly when nothing was found.
// Otherwise prints both with `where` and stops the process, which the
// fuzzer records as a crash.
void expect_sound_verdict(int16_t code, const char* message, const char* where);

}  // namespace korvex_fuzz

#endif  // KORVEX_FUZZ_VERDICT_INVARIANTS_H
