// scan(): the command line's walk and pipeline over the paths given, their
// verdicts handed to Python one by one instead of printed. The walk runs on
// a thread of its own, which owns the order as the main thread of the
// program does; its jobs read the files. What they find waits in a bounded
// queue until Python takes it, so that a slow reader holds the walk back
// rather than fill memory. Closing the scan (leaving the loop, or the
// iterator going away) asks the run to stop: the walk stops at its next
// poll point, the workers finish the file in hand, and the thread is
// joined.
#ifndef KORVEX_PYTHON_SCAN_H
#define KORVEX_PYTHON_SCAN_H

#include <pybind11/pybind11.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "run/file_sink.h"
#include "run/run.h"

namespace korvex::python {

namespace py = pybind11;

// One item of a scan as the walk's thread leaves it: a file's judgement, or
// the error of what could not be read.
struct ScanEntry {
  std::string path;
  int error = 0;       // an errno or kNotRegularFile; 0 for a judgement
  std::string damage;  // why an archive could not be read on; empty for none
  FileJudgement judgement;
};

// The queue between the walk's thread and Python.
class ScanQueue final : public FileSink {
 public:
  void progress(std::string_view) override {}
  // Notices tell a person at a terminal what was left out; a scan's caller
  // sees every file in its results.
  void notice(const char*) override {}
  void unreadable(const char* path, int error_number) override;
  void damaged_archive(const char* path, const char* reason) override;
  // A scan keeps no index: nothing is ever answered from one.
  void answered(const char*, int64_t, const CacheAnswer&) override {}
  void judged(const char* path, int32_t cached_position, const FileWork& work,
              FileLocation location) override;

  // Python's side: everything queued, waiting while there is nothing and
  // the walk goes on. False once the walk has ended and all is taken.
  bool take(std::deque<ScanEntry>& out);
  // Python went away: what comes now is dropped, and the walk never waits.
  void close();
  // The walk's side: it has ended.
  void finish();

 private:
  void push(ScanEntry entry);

  // Enough to keep the reading busy between two of Python's takes.
  static constexpr size_t kCapacity = 1024;
  std::mutex mutex_;
  std::condition_variable room_;
  std::condition_variable ready_;
  std::deque<ScanEntry> entries_;
  bool closed_ = false;
  bool finished_ = false;
};

class Scan {
 public:
  // `paths` as the command line's arguments; none walks the current
  // directory as korvex does without arguments.
  Scan(std::vector<std::string> paths, const RunOptions& options);
  ~Scan();
  Scan(const Scan&) = delete;
  Scan& operator=(const Scan&) = delete;

  // The next (path, Result) or (path, OSError); StopIteration at the end.
  py::tuple next();
  // Stops the walk and its jobs and waits for them; nothing more is given.
  void close();

 private:
  void walk();

  Run run_;
  CheckOptions options_;
  std::vector<std::string> paths_;
  ScanQueue queue_;
  std::deque<ScanEntry> taken_;
  std::exception_ptr failure_;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace korvex::python

#endif  // KORVEX_PYTHON_SCAN_H
