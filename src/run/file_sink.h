// Where the pipeline's conclusions go, one item after another in walk order,
// on the thread that owns the order (check_pipeline.h): the run's reports
// and index for the command line (RunReports), or whatever else drives the
// walk, as the Python module's scan does, which hands every verdict to its
// caller instead of printing it.
#ifndef KORVEX_RUN_FILE_SINK_H
#define KORVEX_RUN_FILE_SINK_H

#include <cstdint>
#include <string_view>

#include "run/road.h"
#include "run/run.h"

namespace korvex {

class FileSink {
 public:
  virtual ~FileSink() = default;
  // The walk's progress line for `text`.
  virtual void progress(std::string_view text) = 0;
  // A line for standard error that reports no file (`line` ends in a newline).
  virtual void notice(const char* line) = 0;
  // A directory or file that could not be read (`error_number` an errno or
  // kNotRegularFile).
  virtual void unreadable(const char* path, int error_number) = 0;
  // An archive whose reading stopped at damage, for `reason`; the members
  // read before it were concluded already.
  virtual void damaged_archive(const char* path, const char* reason) = 0;
  // A file whose verdict the index answered.
  virtual void answered(const char* path, int64_t size, const CacheAnswer& answer) = 0;
  // A file that was worked on: `cached_position` is its index record's (0
  // for none), `location` where it can be opened again.
  virtual void judged(const char* path, int32_t cached_position, const FileWork& work,
                      FileLocation location) = 0;
};

// The command line's conclusions: reported through the run's console and
// reports, and stored in its index (road.h).
class RunReports final : public FileSink {
 public:
  explicit RunReports(Run& run) : run_(run) {}

  void progress(std::string_view text) override;
  void notice(const char* line) override;
  void unreadable(const char* path, int error_number) override;
  void damaged_archive(const char* path, const char* reason) override;
  void answered(const char* path, int64_t size, const CacheAnswer& answer) override;
  void judged(const char* path, int32_t cached_position, const FileWork& work,
              FileLocation location) override;

 private:
  Run& run_;
  const CheckOptions options_ = run_.options.check_options();
};

}  // namespace korvex

#endif  // KORVEX_RUN_FILE_SINK_H
