/*
 * The walk's thread fills queue_ through the pipeline, while next() drains it into taken_ and
 * turns one entry at a time into a tuple. A file that could not be read travels as a value in its
 * tuple, but an exception in the walk is held in failure_ until the queue has run dry. close()
 * joins the thread before next() looks at failure_, so that field needs no lock.
 */
#include "python/scan.h"

#include "platform/processors.h"
#include "platform/signals.h"
#include "python/results.h"
#include "run/check_pipeline.h"
#include "run/walk.h"

namespace korvex::python {

// Python's signal handlers run on its main thread: the walk and its jobs
// keep the stop signals blocked, so that Ctrl-C reaches the interpreter.
Scan::Scan(std::vector<std::string> paths, const RunOptions& options)
    : options_(options.check_options()), paths_(std::move(paths)) {
  run_.options = options;
  // A thread inherits the signal mask of its creator, so the block must stand before the thread
  // starts.
  const StopSignalsBlocked blocked;
  thread_ = std::thread(&Scan::walk, this);
}

Scan::~Scan() { close(); }

void Scan::walk() {
  try {
    const int jobs = run_.options.jobs > 0 ? run_.options.jobs : available_processors();
    CheckPipeline checks(run_, jobs, queue_);
    if (paths_.empty()) {
      walk_files(run_, "*.*", checks, false);
    } else {
      for (const std::string& path : paths_) {
        if (run_.stop.stopping()) break;
        walk_files(run_, path.c_str(), checks, true);
      }
    }
    checks.finish();
  } catch (...) {
    // An exception leaving a thread's function would end the process.
    failure_ = std::current_exception();
  }
  queue_.finish();
}

py::tuple Scan::next() {
  while (taken_.empty()) {
    bool more = false;
    if (!ended_) {
      // Other Python threads run during the wait; the lock is back before any Python object is
      // made below.
      py::gil_scoped_release released;
      more = queue_.take(taken_);
    }
    if (!more) {
      close();
      // The exchange empties failure_, so the exception is raised once and later calls give
      // StopIteration.
      if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
      throw py::stop_iteration();
    }
  }
  QueuedFile entry = std::move(taken_.front());
  taken_.pop_front();
  py::str path = path_text(entry.path);
  if (entry.error != 0) return py::make_tuple(path, os_error(entry.error, path));
  if (!entry.damage.empty()) {
    const py::handle os_error_type(PyExc_OSError);
    return py::make_tuple(path,
                          os_error_type(py::none(), "damaged archive: " + entry.damage, path));
  }
  return py::make_tuple(path, make_result(entry.judgement, options_));
}

void Scan::close() {
  ended_ = true;
  taken_.clear();
  if (!thread_.joinable()) return;
  // The queue closes before the join, since a walk waiting for room in it could not end.
  queue_.close();
  run_.stop.ask();
  py::gil_scoped_release released;
  thread_.join();
}

}  // namespace korvex::python
