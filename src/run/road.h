// The road of one file from its name to its verdict line, written once:
// admit (its status, the index's answer), work (open, judge, mend) and
// conclude (report, store). The pipeline (check_pipeline.h) drives it with
// any number of jobs, one included.
//
// The road is cut in three so that the work can run on any thread while
// everything that has an order stays on the main thread: look_up asks the
// index, work_on_file reads a file and only returns what it found, and
// conclude_file reports that and stores it.
#ifndef KORVEX_RUN_ROAD_H
#define KORVEX_RUN_ROAD_H

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "judge/check_options.h"
#include "judge/judge_stream.h"
#include "repair/repair.h"
#include "run/run.h"

namespace korvex {

// Where a file's bytes are: `name` in the open directory `directory`, so
// that no path handed to the system is longer than one name; or, when
// `bytes` is set, the `size` bytes there, held in memory by the caller until
// the file is concluded (a member of an archive, bytes handed over).
struct FileLocation {
  int directory;
  const char* name;
  const char* bytes = nullptr;
  size_t size = 0;
};

// A file held in memory.
inline FileLocation held_in_memory(const char* bytes, size_t size) {
  return FileLocation{AT_FDCWD, nullptr, bytes, size};
}

// What the index holds for a path.
struct CacheAnswer {
  int32_t position = 0;  // of the stored record, 0 for none
  bool answers = false;  // the stored verdict stands; the file is not read
  int16_t code = 0;
  std::string message;
  // The stored verdict stands for a file of this size (find_answer); -1
  // when it stands for none.
  int64_t size = -1;

  // Whether the stored verdict stands for a file of `size`.
  bool stands_for(int64_t file_size) const {
    return size >= 0 && file_size == size && !too_large_to_check(file_size);
  }
};

// `size` is the size from the directory entry. A stored verdict answers
// when its record is intact and holds a verdict korvex gives, its size is
// the same and, under -update or --all (in `options`), it carries no
// message. A record that fails this is absent, and the file is read again;
// its position is still given, so that its record is rewritten in place.
// `index` is the run's, open.
CacheAnswer look_up(CheckCache& index, const char* path, int64_t size, const CheckOptions& options);
// The same before the size is known: `answers` stays false, and `size`
// says for which size the stored verdict would stand. So the index can be
// asked in walk order while the status is taken on another thread.
CacheAnswer find_answer(CheckCache& index, const char* path, const CheckOptions& options);

// What the work on one file came to: its judgement and, under --repair for
// a file with a problem, its repair.
struct FileWork {
  FileJudgement judgement;
  RepairOutcome repair;  // made only when asked for
};

// Opens the file at `location` (or reads it where it is held), judges it
// and, under --repair, mends it. A file that cannot be opened is the
// unreadable outcome; one too large to check is judged so unread, and its
// repair refused.
FileWork work_on_file(const char* path, int64_t size, const CheckOptions& options,
                      FileLocation location);

// A file named by its path from the current directory.
inline FileWork work_on_file(const char* path, int64_t size, const CheckOptions& options) {
  return work_on_file(path, size, options, FileLocation{AT_FDCWD, path});
}

// Reports a verdict the index answered, through the run's reports.
void report_answer(Run& run, const char* path, int64_t size, const CacheAnswer& answer,
                   const CheckOptions& options);

// Reports the work's outcome (the open failure or the verdict) through the
// run's reports and stores the verdict in its index: update_result of the record at
// `cached_position`, or add_result when that is 0. A verdict whose line did not reach standard
// output, or that comes after a failed write, is not stored: the index
// holds exactly the verdicts that were told. Under --repair a mended file
// is opened again at `location` (or read where it is held) to write its
// copy to the run's target.
void conclude_file(Run& run, const char* path, int32_t cached_position, const FileWork& work,
                   const CheckOptions& options, FileLocation location);

// A file named by its path from the current directory.
inline void conclude_file(Run& run, const char* path, int32_t cached_position, const FileWork& work,
                          const CheckOptions& options) {
  conclude_file(run, path, cached_position, work, options, FileLocation{AT_FDCWD, path});
}

}  // namespace korvex

#endif  // KORVEX_RUN_ROAD_H
