// Checking with several threads while keeping one order. The main thread
// walks, polls, asks the index, prints every line and stores every verdict,
// all in walk order; worker threads only read and judge the files the index
// did not answer, each with its own checker, sharing nothing mutable.
//
// Between the walk and the output lies a window of a few entries per worker:
// the walk's progress lines, the index's answers and the files being read.
// An entry's lines are printed, and its verdict stored, once it and every
// entry before it are done; when the window is full the walk waits. So the
// output and the index file are byte for byte those of a one-thread run, and
// memory stays flat. The main thread opens every file it hands a worker,
// relative to the walk's directory, so workers need no path to it; at most
// kMostOpenFiles of them are open at once, whatever the job count.
//
// A stop request (a stop signal, or standard output gone) takes effect at a
// poll point of the walk, as it does with one thread: every entry before
// that point is printed and stored, none after it, even one a worker has
// already read. Escape ends the walk of the current argument at the point
// where it is seen; what came before it is still printed.
#ifndef KORVEX_CHECKER_CHECK_PIPELINE_H
#define KORVEX_CHECKER_CHECK_PIPELINE_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "checker/platform/readstream.h"
#include "checker/verify.h"

namespace korvex {

// More threads than this would only add waiting; a larger job count is
// served with this many.
inline constexpr int kMostJobs = 256;
// Files opened and not yet judged, well under the usual limit of 1,024
// descriptors with the walk's own.
inline constexpr size_t kMostOpenFiles = 256;

class CheckPipeline {
 public:
  // One job checks every file on the calling thread, exactly as check_file
  // does; more start that many workers when the first file needs reading.
  CheckPipeline(int jobs, const CheckOptions& options);
  // Abandons the files no worker has begun and waits for the others.
  ~CheckPipeline();
  CheckPipeline(const CheckPipeline&) = delete;
  CheckPipeline& operator=(const CheckPipeline&) = delete;

  // The progress line "%s\t\t\r" of the walk for `text`.
  void progress(const char* text);
  // A poll point of the walk: true when it must stop, because Escape was
  // pressed or a stop was requested.
  bool poll();
  // The road of one file, as check_file.
  void check(const char* path, int64_t size, FileLocation location);
  // A directory or file that could not be read, reported in its turn as
  // report_unreadable does.
  void unreadable(const char* path, int error_number);
  // A line for standard error that reports no file (`line` ends in a
  // newline), written in its turn.
  void notice(const char* line);
  // Prints and stores everything still in the window, up to a stop.
  void finish();

 private:
  struct Entry {
    enum class Kind { progress, answer, file, unreadable, notice } kind = Kind::progress;
    bool after_poll = false;  // a poll point of the walk lies just before it
    bool begun = false;       // its turn has come; a file's progress line is out
    bool done = false;        // a file's judgement is made; guarded by mutex_
    std::string text;         // the progress line's text, the file's path or the notice
    int64_t size = 0;
    int32_t cached_position = 0;
    CacheAnswer answer;         // what the index answered
    FileJudgement judgement;    // what a worker found
    ReadStream stream;          // the file opened for the worker, until judged
    bool counted_open = false;  // counted in open_files_ until concluded
  };

  Entry* push(Entry::Kind kind);
  void queue_file(Entry& entry, FileLocation location);
  bool pending_file(const char* path) const;
  void drain(size_t slots_wanted);
  bool wait_for(Entry& entry, bool may_wait);
  void conclude(Entry& entry);
  void abandon();
  void start_workers();
  void work();

  const int jobs_;
  const CheckOptions options_;
  const size_t capacity_;
  std::vector<Entry> window_;  // a ring of capacity_ entries in walk order
  size_t head_ = 0;
  size_t count_ = 0;
  size_t open_files_ = 0;  // file entries in the window opened for a worker
  bool next_after_poll_ = false;
  bool stopped_ = false;

  std::mutex mutex_;
  std::condition_variable work_waiting_;
  std::condition_variable work_done_;
  std::deque<Entry*> work_;  // files no worker has taken yet
  bool quit_ = false;
  bool workers_started_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace korvex

#endif  // KORVEX_CHECKER_CHECK_PIPELINE_H
