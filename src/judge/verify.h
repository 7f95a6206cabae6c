// The road of one file from its name to its verdict line: the cache answer,
// the MIDI-file test, the reading, the search for data after the last track,
// the verdict line and the store.
//
// The road is cut in three so that the reading can run on any thread while
// everything that has an order stays on the main thread: look_up asks the
// index, judge_stream reads a file the walk opened and only returns what it
// found, and conclude_file reports that and stores it.
#ifndef KORVEX_CHECKER_VERIFY_H
#define KORVEX_CHECKER_VERIFY_H

#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "judge/check_options.h"
#include "judge/midichecker.h"
#include "judge/problem.h"
#include "repair/repair.h"

namespace korvex {

// Where a file is opened: `name` in the open directory `directory`, so that
// no path handed to the system is longer than one name.
struct FileLocation {
  int directory;
  const char* name;
};

// What the index holds for a path.
struct CacheAnswer {
  int32_t position = 0;  // of the stored record, 0 for none
  bool answers = false;  // the stored verdict stands; the file is not read
  int16_t code = 0;
  std::string message;
};

// The MIDI library's positions are 32 bits wide and an index record's size
// field too: a larger file is judged too large to check without being
// read, and is never answered from the index nor stored in it.
inline constexpr int64_t kLargestCheckedFile = INT32_MAX;
inline bool too_large_to_check(int64_t size) { return size > kLargestCheckedFile; }

// `size` is the size from the directory entry. A stored verdict answers
// when its record is intact and holds a verdict korvex gives, its size is
// the same and, under -update or --all (in `options`), it carries no
// message. A record
// that fails this is absent, and the file is read again; its position is
// still given, so that its record is rewritten in place.
CacheAnswer look_up(const char* path, int64_t size, const CheckOptions& options);

// What reading one file found. Judging prints nothing and touches neither
// the index nor anything shared, so a judgement can be made on any thread
// and is reported and stored afterwards, in walk order.
struct FileJudgement {
  enum class Outcome : uint8_t { unreadable, not_midi, judged };
  Outcome outcome = Outcome::not_midi;
  int open_error = 0;  // errno of the failed open
  int64_t size = -1;   // as given, or measured when it was not
  int16_t code = kNoVerdict;
  std::string message;   // empty for a clean file
  ProblemList problems;  // filled only when asked for
  RepairOutcome repair;  // made only when asked for, for a file with a problem
};

// Tests and reads one open file, named `path`; the stream stays the
// caller's. `size` is the size from the directory entry; a negative one
// stands for a size that was not given, and the file is measured instead.
// -quick checks the framing only; --all lists every problem.
FileJudgement judge_stream(const char* path, std::FILE* stream, int64_t size,
                           const CheckOptions& options);

// The judgements made without reading: a file too large to check, and one
// that could not be opened (`error_number` the open's errno, or
// kNotRegularFile).
// With --repair, the repair of a file too large is refused.
FileJudgement too_large_judgement(int64_t size, const CheckOptions& options);
FileJudgement unreadable_judgement(int error_number);

// Opens the file at `location` and judges it; a file that cannot be opened
// is the unreadable outcome.
FileJudgement judge_file(const char* path, int64_t size, const CheckOptions& options,
                         FileLocation location);

// A file named by its path from the current directory.
inline FileJudgement judge_file(const char* path, int64_t size, const CheckOptions& options) {
  return judge_file(path, size, options, FileLocation{AT_FDCWD, path});
}

// The whole road on the calling thread: answered from the index when it
// can be, otherwise opened at `location`, judged, then reported and stored.
void check_file(const char* path, int64_t size, const CheckOptions& options, FileLocation location);

// A file named by its path from the current directory.
inline void check_file(const char* path, int64_t size, const CheckOptions& options) {
  check_file(path, size, options, FileLocation{AT_FDCWD, path});
}

// Reports a verdict the index answered.
void report_answer(const char* path, int64_t size, const CacheAnswer& answer,
                   const CheckOptions& options);

// Reports the judgement (the open failure or the verdict) and stores the
// verdict: update_result of the record at `cached_position`, or add_result
// when that is 0. A verdict whose line did not reach standard output, or
// that comes after a failed write, is not stored: the index holds exactly
// the verdicts that were told. Under --repair a mended file is opened
// again at `location` to write its copy.
void conclude_file(const char* path, int32_t cached_position, const FileJudgement& judgement,
                   const CheckOptions& options, FileLocation location);

// A file named by its path from the current directory.
inline void conclude_file(const char* path, int32_t cached_position, const FileJudgement& judgement,
                          const CheckOptions& options) {
  conclude_file(path, cached_position, judgement, options, FileLocation{AT_FDCWD, path});
}

}  // namespace korvex

#endif  // KORVEX_CHECKER_VERIFY_H
