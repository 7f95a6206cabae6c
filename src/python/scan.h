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

#include <deque>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "run/queued_sink.h"
#include "run/run.h"

namespace korvex::python {

namespace py = pybind11;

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
  QueuedSink queue_;
  std::deque<QueuedFile> taken_;
  std::exception_ptr failure_;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace korvex::python

#endif  // KORVEX_PYTHON_SCAN_H
