// Judging one file: the MIDI-file test, the reading and the search for data
// after the last track. A judgement is a value: judging prints nothing and
// touches neither the index nor anything shared, and knows nothing of
// repair, which the road of a file (run/road.h) asks for afterwards.
#ifndef KORVEX_JUDGE_JUDGE_STREAM_H
#define KORVEX_JUDGE_JUDGE_STREAM_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "judge/check_options.h"
#include "judge/facts.h"
#include "judge/fingerprint.h"
#include "judge/midichecker.h"
#include "judge/problem.h"

namespace korvex {

// The MIDI library's positions are 32 bits wide and an index record's size
// field too: a larger file is judged too large to check without being
// read, and is never answered from the index nor stored in it.
inline constexpr int64_t kLargestCheckedFile = INT32_MAX;
inline bool too_large_to_check(int64_t size) { return size > kLargestCheckedFile; }

// What reading one file found. Judging prints nothing and touches neither
// the index nor anything shared, so a judgement can be made on any thread
// and is reported and stored afterwards, in walk order.
struct FileJudgement {
  enum class Outcome : uint8_t { unreadable, not_midi, judged };
  Outcome outcome = Outcome::not_midi;
  int open_error = 0;  // errno of the failed open
  int64_t size = -1;   // as given, or measured when it was not
  int16_t code = kNoVerdict;
  std::string message;             // empty for a clean file
  ProblemList problems;            // filled only when asked for
  bool out_of_memory = false;      // the reading ran out of memory: the file was not read whole
  std::optional<FileFacts> facts;  // --facts: what was read, once the header was
  // --duplicates: of the notes read, if any
  std::optional<Fingerprint> fingerprint;
};

// Tests and reads one open file, named `path`; the stream stays the
// caller's. `size` is the size from the directory entry; a negative one
// stands for a size that was not given, and the file is measured instead.
// -quick checks the framing only; --all lists every problem.
FileJudgement judge_stream(const char* path, std::FILE* stream, int64_t size,
                           const CheckOptions& options);

// The judgements made without reading a file whole: one too large to
// check, one whose reading ran out of memory (`size` as given to
// judge_stream) and one that could not be opened (`error_number` the open's
// errno, or kNotRegularFile).
FileJudgement too_large_judgement(int64_t size);
FileJudgement out_of_memory_judgement(int64_t size);
FileJudgement unreadable_judgement(int error_number);

}  // namespace korvex

#endif  // KORVEX_JUDGE_JUDGE_STREAM_H
