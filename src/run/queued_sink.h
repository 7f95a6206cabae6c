// A FileSink that queues the conclusions of a walk for another thread: the
// walk and its pipeline run on a thread of their own, which owns the order
// as the program's main thread does, and a taker (the Python module's
// scan) takes what they concluded, in walk order.
#ifndef KORVEX_RUN_QUEUED_SINK_H
#define KORVEX_RUN_QUEUED_SINK_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "run/file_sink.h"

namespace korvex {

// One conclusion as the walk's thread leaves it: a file's judgement, or
// the error of what could not be read.
struct QueuedFile {
  std::string path;
  int error = 0;       // an errno or kNotRegularFile; 0 for a judgement
  std::string damage;  // why an archive could not be read on; empty for none
  FileJudgement judgement;
};

// The conclusions of a walk run on a thread of its own, queued for the
// thread that takes them (the Python module's scan): at most kCapacity
// wait, so that a slow taker holds the walk back rather than fill memory.
class QueuedSink final : public FileSink {
 public:
  void progress(std::string_view) override {}
  // Notices tell a person at a terminal what was left out; the taker sees
  // every file in its results.
  void notice(const char*) override {}
  void unreadable(const char* path, int error_number) override;
  void damaged_archive(const char* path, const char* reason) override;
  // The walk keeps no index: nothing is ever answered from one.
  void answered(const char*, int64_t, const CacheAnswer&) override {}
  void judged(const char* path, int32_t cached_position, const FileWork& work,
              FileLocation location) override;

  // The taker's side: everything queued, waiting while there is nothing and
  // the walk goes on. False once the walk has ended and all is taken.
  bool take(std::deque<QueuedFile>& out);
  // The taker went away: what comes now is dropped, and the walk never waits.
  void close();
  // The walk's side: it has ended.
  void finish();

 private:
  void push(QueuedFile entry);

  // Enough to keep the reading busy between two takes.
  static constexpr size_t kCapacity = 1024;
  std::mutex mutex_;
  std::condition_variable room_;
  std::condition_variable ready_;
  std::deque<QueuedFile> entries_;
  bool closed_ = false;
  bool finished_ = false;
};

}  // namespace korvex

#endif  // KORVEX_RUN_QUEUED_SINK_H
