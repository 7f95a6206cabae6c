// The road of one file from its name to its verdict line: the cache answer,
// the MIDI-file test, the reading, the search for data after the last track,
// the verdict line and the store.
#ifndef KORVEX_CHECKER_VERIFY_H
#define KORVEX_CHECKER_VERIFY_H

#include <cstdint>
#include <string>

#include "checker/midichecker.h"
#include "checker/problem.h"

namespace korvex {

// What reading one file found. Judging prints nothing and touches neither
// the index nor anything shared, so a judgement can be made anywhere and is
// reported and stored afterwards, in walk order.
struct FileJudgement {
  enum class Outcome : uint8_t { unreadable, not_midi, judged };
  Outcome outcome = Outcome::not_midi;
  int open_error = 0;  // errno of the failed open
  int32_t size = -1;   // as given, or measured when it was not
  int16_t code = kNoVerdict;
  std::string message;   // empty for a clean file
  ProblemList problems;  // filled only when asked for
};

// Opens, tests and reads one file. `size` is the size from the directory
// entry; a negative one stands for a size that was not given, and the
// opened file is measured instead.
FileJudgement judge_file(const char* path, int32_t size, bool list_problems);

// Answers the file from the index when it can, otherwise judges it, then
// reports the verdict and stores it.
void check_file(const char* path, int32_t size);

}  // namespace korvex

#endif  // KORVEX_CHECKER_VERIFY_H
