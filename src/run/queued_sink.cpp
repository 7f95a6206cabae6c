/*
 * Hands a walk's conclusions to a taker on another thread through one bounded queue, guarded by
 * one mutex. What is to be told becomes a QueuedFile and goes through push, which waits while the
 * queue is full; take empties the queue in one swap. After finish, take returns false once nothing
 * is left; close frees a waiting push and drops its entry.
 */
#include "run/queued_sink.h"

#include <utility>

namespace korvex {

void QueuedSink::unreadable(const char* path, int error_number) {
  QueuedFile entry;
  entry.path = path;
  entry.error = error_number;
  push(std::move(entry));
}

void QueuedSink::damaged_archive(const char* path, const char* reason) {
  QueuedFile entry;
  entry.path = path;
  entry.damage = reason;
  push(std::move(entry));
}

// A file that is not MIDI gets no verdict, as on the command line.
void QueuedSink::judged(const char* path, int32_t, const FileWork& work, FileLocation) {
  const FileJudgement& judgement = work.judgement;
  if (judgement.outcome == FileJudgement::Outcome::not_midi) return;
  if (judgement.outcome == FileJudgement::Outcome::unreadable) {
    unreadable(path, judgement.open_error);
    return;
  }
  QueuedFile entry;
  entry.path = path;
  entry.judgement = judgement;
  push(std::move(entry));
}

void QueuedSink::push(QueuedFile entry) {
  std::unique_lock<std::mutex> lock(mutex_);
  room_.wait(lock, [&] { return entries_.size() < kCapacity || closed_; });
  if (closed_) return;
  entries_.push_back(std::move(entry));
  // The taker sleeps only on an empty queue, so only the entry that ends that has to wake it.
  if (entries_.size() == 1) ready_.notify_one();
}

bool QueuedSink::take(std::deque<QueuedFile>& out) {
  std::unique_lock<std::mutex> lock(mutex_);
  ready_.wait(lock, [&] { return !entries_.empty() || finished_; });
  if (entries_.empty()) return false;
  // `out` must come in empty: the swap would queue again whatever it held.
  out.swap(entries_);
  room_.notify_one();
  return true;
}

void QueuedSink::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  entries_.clear();
  room_.notify_all();
}

void QueuedSink::finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  ready_.notify_all();
}

}  // namespace korvex
