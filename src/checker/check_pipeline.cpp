#include "checker/check_pipeline.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "checker/console.h"
#include "checker/platform/keyboard.h"
#include "checker/platform/signals.h"
#include "checker/report.h"

namespace korvex {

namespace {

// Enough entries in flight that no worker waits while one large file holds
// the front of the window: a file of 400 KB takes as long as some ten of
// the average, and with only four entries a job the others ran dry behind
// it (8 jobs took 1.3 s on the bench corpus instead of 0.85 s). Each entry
// is a path and a message, so memory stays flat at any job count.
constexpr size_t kEntriesPerJob = 16;

bool stop_requested() { return poll_key() == KeyPress::escape || stop_signal() != 0; }

}  // namespace

CheckPipeline::CheckPipeline(int jobs, const CheckOptions& options)
    : jobs_(std::clamp(jobs, 1, kMostJobs)),
      options_(options),
      capacity_(jobs_ > 1 ? kEntriesPerJob * static_cast<size_t>(jobs_) : 0),
      window_(capacity_) {}

CheckPipeline::~CheckPipeline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    work_.clear();
    quit_ = true;
  }
  work_waiting_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void CheckPipeline::progress(const char* text) {
  if (jobs_ == 1) {
    print_progress(text);
    return;
  }
  Entry* entry = push(Entry::Kind::progress);
  if (entry == nullptr) return;
  entry->text = text;
  drain(0);
}

bool CheckPipeline::poll() {
  if (jobs_ == 1) return stop_requested();
  next_after_poll_ = true;
  drain(0);
  return stopped_ || stop_requested();
}

void CheckPipeline::check(const char* path, int64_t size, FileLocation location) {
  if (jobs_ == 1) {
    check_file(path, size, options_, location);
    return;
  }
  // The same path met again must see the verdict stored for it before.
  if (pending_file(path)) drain(capacity_);
  // Each concluded file closes one; the front entry is waited for.
  while (open_files_ >= kMostOpenFiles && count_ > 0 && !stopped_) drain(capacity_ - count_ + 1);
  if (stopped_) return;
  CacheAnswer cached = look_up(path, size, options_);
  Entry* entry = push(cached.answers ? Entry::Kind::answer : Entry::Kind::file);
  if (entry == nullptr) return;
  entry->text = path;
  entry->size = size;
  entry->cached_position = cached.position;
  if (cached.answers) {
    entry->answer = std::move(cached);
  } else {
    queue_file(*entry, location);
  }
  drain(0);
}

// The file is opened here, on the main thread, where the walk's directory
// is at hand; a failure to open it is its judgement, and so is a size too
// large to check.
void CheckPipeline::queue_file(Entry& entry, FileLocation location) {
  if (!too_large_to_check(entry.size)) {
    entry.stream = open_read_stream(location.directory, location.name);
  }
  if (entry.stream == nullptr) {
    entry.judgement = too_large_to_check(entry.size) ? too_large_judgement(entry.size)
                                                     : unreadable_judgement(errno);
    std::lock_guard<std::mutex> lock(mutex_);
    entry.done = true;
    return;
  }
  entry.counted_open = true;
  ++open_files_;
  if (!workers_started_) start_workers();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    entry.done = false;
    work_.push_back(&entry);
  }
  work_waiting_.notify_one();
}

void CheckPipeline::unreadable(const char* path, int error_number) {
  if (jobs_ == 1) {
    report_unreadable(path, error_number, options_);
    return;
  }
  Entry* entry = push(Entry::Kind::unreadable);
  if (entry == nullptr) return;
  entry->text = path;
  entry->judgement.open_error = error_number;
  drain(0);
}

void CheckPipeline::notice(const char* line) {
  if (jobs_ == 1) {
    print_diagnostic(line);
    return;
  }
  Entry* entry = push(Entry::Kind::notice);
  if (entry == nullptr) return;
  entry->text = line;
  drain(0);
}

void CheckPipeline::finish() {
  if (jobs_ > 1) drain(capacity_);
}

// A fresh entry at the end of the window, once there is room; null after a
// stop, when nothing is taken any more.
CheckPipeline::Entry* CheckPipeline::push(Entry::Kind kind) {
  if (count_ == capacity_) drain(1);
  if (stopped_) return nullptr;
  Entry& entry = window_[(head_ + count_) % capacity_];
  ++count_;
  entry.kind = kind;
  entry.after_poll = next_after_poll_;
  next_after_poll_ = false;
  entry.begun = false;
  return &entry;
}

bool CheckPipeline::pending_file(const char* path) const {
  for (size_t i = 0; i < count_; ++i) {
    const Entry& entry = window_[(head_ + i) % capacity_];
    if (entry.kind == Entry::Kind::file && entry.text == path) return true;
  }
  return false;
}

// Prints and stores entries from the front of the window as long as their
// turn has come and they are done, waiting for the front one only while
// fewer than `slots_wanted` slots are free.
void CheckPipeline::drain(size_t slots_wanted) {
  while (count_ > 0) {
    Entry& entry = window_[head_];
    if (!entry.begun) {
      if (entry.after_poll && stop_signal() != 0) {
        abandon();
        return;
      }
      entry.begun = true;
      if (entry.kind == Entry::Kind::file) print_progress(entry.text.c_str());
    }
    if (entry.kind == Entry::Kind::file && !wait_for(entry, capacity_ - count_ < slots_wanted)) {
      return;
    }
    conclude(entry);
    head_ = (head_ + 1) % capacity_;
    --count_;
  }
}

// Whether the file's judgement is made, waiting for it when `may_wait`.
// Without workers (none could be started) the main thread makes it itself.
bool CheckPipeline::wait_for(Entry& entry, bool may_wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (entry.done) return true;
  if (!may_wait) return false;
  if (workers_.empty()) {
    work_.erase(std::find(work_.begin(), work_.end(), &entry));
    lock.unlock();
    entry.judgement = judge_stream(entry.text.c_str(), entry.stream.get(), entry.size, options_);
    entry.stream.reset();
    return true;
  }
  work_done_.wait(lock, [&] { return entry.done; });
  return true;
}

void CheckPipeline::conclude(Entry& entry) {
  if (entry.counted_open) {
    entry.counted_open = false;
    --open_files_;
  }
  switch (entry.kind) {
    case Entry::Kind::progress: print_progress(entry.text.c_str()); break;
    case Entry::Kind::answer:
      report_answer(entry.text.c_str(), entry.size, entry.answer, options_);
      break;
    case Entry::Kind::file:
      conclude_file(entry.text.c_str(), entry.cached_position, entry.judgement, options_);
      break;
    case Entry::Kind::unreadable:
      report_unreadable(entry.text.c_str(), entry.judgement.open_error, options_);
      break;
    case Entry::Kind::notice: print_diagnostic(entry.text); break;
  }
}

// The stop takes effect before the front entry: it and everything after it
// are dropped. Files a worker is reading are finished by it and dropped too;
// their entries are never reused, since nothing is taken after a stop.
void CheckPipeline::abandon() {
  stopped_ = true;
  count_ = 0;
  open_files_ = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  work_.clear();
}

// Workers never see a stop signal: it is handled on the main thread, which
// alone reads it. A worker that cannot be started leaves its share to the
// others, or to the main thread when there are none.
void CheckPipeline::start_workers() {
  workers_started_ = true;
  const StopSignalsBlocked blocked;
  workers_.reserve(static_cast<size_t>(jobs_));
  for (int i = 0; i < jobs_; ++i) {
    try {
      workers_.emplace_back(&CheckPipeline::work, this);
    } catch (const std::system_error&) {
      break;
    }
  }
}

void CheckPipeline::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_waiting_.wait(lock, [&] { return quit_ || !work_.empty(); });
    if (work_.empty()) return;
    Entry& entry = *work_.front();
    work_.pop_front();
    lock.unlock();
    FileJudgement judgement =
        judge_stream(entry.text.c_str(), entry.stream.get(), entry.size, options_);
    entry.stream.reset();
    lock.lock();
    entry.judgement = std::move(judgement);
    entry.done = true;
    work_done_.notify_one();
  }
}

}  // namespace korvex
