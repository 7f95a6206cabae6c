#include "run/check_pipeline.h"

#include <algorithm>
#include <system_error>

#include "platform/descriptor_limit.h"
#include "platform/signals.h"
#include "platform/thread_stacks.h"
#include "run/road.h"

namespace korvex {

namespace {

// A worker's stack, whatever the stack limit: room for the reading many
// times over, and for what a sanitizer keeps in it.
constexpr size_t kWorkerStack = size_t{4} << 20;

// Items in the window for each job: four runs of work a job, so that no
// worker waits while one large file holds the front of the window. An item
// is a name and a message, so memory stays flat at any job count.
constexpr size_t kItemsPerJob = 4 * kFilesPerRun;

// Threads that read files: the workers and the main thread, which reads
// the files of a directory without a descriptor of its own; one job reads
// on the main thread alone.
size_t readers(int jobs) { return static_cast<size_t>(jobs) + (jobs > 1 ? 1 : 0); }

}  // namespace

CheckPipeline::CheckPipeline(Run& run, int jobs)
    : CheckPipeline(run, share_descriptors(std::clamp(jobs, 1, kMostJobs)), nullptr) {}

CheckPipeline::CheckPipeline(Run& run, int jobs, FileSink& sink)
    : CheckPipeline(run, share_descriptors(std::clamp(jobs, 1, kMostJobs)), &sink) {}

CheckPipeline::CheckPipeline(Run& run, DescriptorShare share, FileSink* sink)
    : run_(run),
      sink_(sink != nullptr ? *sink : reports_),
      jobs_(share.jobs),
      options_(run.options.check_options()),
      capacity_(kItemsPerJob * static_cast<size_t>(jobs_)),
      most_directories_(share.directories) {}

CheckPipeline::DescriptorShare CheckPipeline::share_descriptors(int jobs) {
  const size_t wanted = readers(jobs) + kMostOpenDirectories;
  const size_t free = free_descriptors(kWalkDescriptors + wanted);
  const size_t left = free > kWalkDescriptors ? free - kWalkDescriptors : 0;
  if (left >= wanted) return {jobs, kMostOpenDirectories};
  // As many jobs as leave each about a directory to read from.
  const int fitting = std::clamp(static_cast<int>(left / 2), 1, jobs);
  const size_t files = readers(fitting);
  return {fitting, left > files ? left - files : 0};
}

CheckPipeline::~CheckPipeline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (FileRun* run : ready_) run->close_claims();
    ready_.clear();
    quit_ = true;
  }
  work_waiting_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void CheckPipeline::progress(const char* text) {
  if (RunItem* item = append(RunItem::Kind::progress)) item->text = text;
}

bool CheckPipeline::poll() {
  next_after_poll_ = true;
  return stopped_ || run_.stop.poll();
}

// The same path met again must see the verdict stored for it before it is
// looked up: a directory listed again waits for its earlier files.
void CheckPipeline::directory(const std::string& prefix, int directory,
                              const FileSelection& selection) {
  if (stopped_) return;
  if (run_.index.is_open() && is_pending(prefix)) finish();
  const bool own = most_directories_ > 0;
  while (own && directories_ >= most_directories_ && !stopped_) make_room();
  // Without a descriptor of its own, the directory's files are done at
  // once, while the walk's descriptor is still open.
  current_.open = own ? std::make_shared<const OpenDirectory>(directory) : nullptr;
  if (current_.open != nullptr && current_.open->fd() < 0) current_.open.reset();
  current_.fd = current_.open != nullptr ? current_.open->fd() : directory;
  current_.prefix = prefix;
  current_.selection = selection;
  current_in_open_ = false;
}

bool CheckPipeline::file(std::string name, bool examine) {
  RunItem* item = append(RunItem::Kind::file);
  if (item == nullptr) return true;
  if (!current_in_open_) {
    open_->directories.push_back(current_);
    ++directories_;
    current_in_open_ = true;
  }
  const RunDirectory& directory = open_->directories.back();
  item->directory = static_cast<uint32_t>(open_->directories.size() - 1);
  item->text = std::move(name);
  // The index is asked on this thread, in walk order, before the file's
  // status is taken: whether its answer stands for the file's size is
  // settled where the status is, on any thread.
  if (run_.index.is_open()) {
    path_.assign(directory.prefix).append(item->text);
    item->answer = find_answer(run_.index, path_.c_str(), options_);
  }
  bool told = true;
  if (examine || directory.open == nullptr) told = examine_item(*item, directory);
  if (directory.open == nullptr) work_on_item(*item, directory, options_);
  if (item->step == RunItem::Step::examine || item->step == RunItem::Step::judge) {
    open_->work.push_back(static_cast<uint32_t>(open_->items.size() - 1));
    if (open_->work.size() >= kFilesPerRun) {
      hand_over();
      conclude_ready();
    }
  }
  return told;
}

void CheckPipeline::archive(const std::string& prefix) {
  if (stopped_) return;
  if (run_.index.is_open() && is_pending(prefix)) finish();
  current_archive_ = prefix;
  if (RunItem* item = append(RunItem::Kind::progress)) item->text = prefix;
}

CacheAnswer CheckPipeline::member_answer(const std::string& path) {
  if (!run_.index.is_open()) return {};
  return find_answer(run_.index, path.c_str(), options_);
}

RunItem* CheckPipeline::append_member(std::string path, int64_t size, const CacheAnswer& answer,
                                      bool climbs) {
  RunItem* item = append(RunItem::Kind::member);
  if (item == nullptr) return nullptr;
  if (open_->archives.empty() || open_->archives.back() != current_archive_) {
    open_->archives.push_back(current_archive_);
  }
  item->text = std::move(path);
  item->answer = answer;
  item->size = size;
  item->climbs = climbs;
  return item;
}

void CheckPipeline::member(std::string path, int64_t size, const CacheAnswer& answer,
                           std::string bytes, bool climbs) {
  RunItem* item = append_member(std::move(path), size, answer, climbs);
  if (item == nullptr) return;
  if (answer.stands_for(size)) {
    item->step = RunItem::Step::answered;
    item->answer.answers = true;
    return;
  }
  if (too_large_to_check(size)) {
    item->work = work_on_file(item->text.c_str(), size, options_);
    item->step = RunItem::Step::judged;
    return;
  }
  held_bytes_ += bytes.size();
  open_->member_bytes += bytes.size();
  item->bytes = std::move(bytes);
  item->step = RunItem::Step::judge;
  open_->work.push_back(static_cast<uint32_t>(open_->items.size() - 1));
  if (open_->work.size() >= kFilesPerRun || held_bytes_ > kMostHeldMemberBytes) {
    hand_over();
    conclude_ready();
    if (held_bytes_ > kMostHeldMemberBytes) make_room();
  }
}

void CheckPipeline::member_apart(std::string path, int64_t size, const CacheAnswer& answer,
                                 bool climbs, std::shared_ptr<const ArchiveFile> archive,
                                 int64_t offset) {
  RunItem* item = append_member(std::move(path), size, answer, climbs);
  if (item == nullptr) return;
  item->archive = std::move(archive);
  item->offset = offset;
  item->step = RunItem::Step::judge;
  open_->work.push_back(static_cast<uint32_t>(open_->items.size() - 1));
  if (open_->work.size() >= kFilesPerRun) {
    hand_over();
    conclude_ready();
  }
}

void CheckPipeline::damaged_archive(const char* path, const char* reason,
                                    std::shared_ptr<const ArchiveFile> archive) {
  if (RunItem* item = append(RunItem::Kind::damaged_archive)) {
    item->text = path;
    item->bytes = reason;
    item->archive = std::move(archive);
  }
}

void CheckPipeline::unreadable(const char* path, int error_number) {
  if (RunItem* item = append(RunItem::Kind::unreadable)) {
    item->text = path;
    item->error = error_number;
  }
}

void CheckPipeline::notice(const char* line) {
  if (RunItem* item = append(RunItem::Kind::notice)) item->text = line;
}

void CheckPipeline::finish() {
  hand_over();
  while (!runs_.empty() && !stopped_) {
    wait_for_front();
    conclude_ready();
  }
}

// A fresh item at the end of the open run, once the window has room; null
// after a stop, when nothing is taken any more.
RunItem* CheckPipeline::append(RunItem::Kind kind) {
  if (stopped_) return nullptr;
  if (open_ != nullptr && open_->items.size() >= kItemsPerRun) {
    hand_over();
    conclude_ready();
  }
  if (items_ >= capacity_) make_room();
  if (stopped_) return nullptr;
  if (open_ == nullptr) {
    open_ = std::make_unique<FileRun>();
    open_->items.reserve(kItemsPerRun);
    current_in_open_ = false;
  }
  RunItem& item = open_->items.emplace_back();
  ++items_;
  item.kind = kind;
  item.after_poll = next_after_poll_;
  next_after_poll_ = false;
  return &item;
}

// The open run joins the window. Without workers the main thread does its
// work at once; otherwise an idle worker is woken for it, or one more is
// started when none is idle.
void CheckPipeline::hand_over() {
  if (open_ == nullptr) return;
  FileRun* run = open_.get();
  runs_.push_back(std::move(open_));
  if (run->work.empty()) return;
  if (jobs_ == 1) {
    size_t index = 0;
    if (run->claim(index)) run->work_from(index, options_);
    return;
  }
  bool start = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_.push_back(run);
    if (idle_ > 0) {
      work_waiting_.notify_one();
    } else {
      start = !cannot_start_ && workers_.size() < static_cast<size_t>(jobs_);
    }
  }
  if (start) start_worker();
}

// Concludes what is done and, while the window is still full, waits for
// its front run.
void CheckPipeline::make_room() {
  hand_over();
  conclude_ready();
  while ((items_ >= capacity_ || directories_ >= most_directories_ ||
          held_bytes_ > kMostHeldMemberBytes) &&
         !runs_.empty() && !stopped_) {
    wait_for_front();
    conclude_ready();
  }
}

// Prints and stores the runs at the front of the window that are done.
void CheckPipeline::conclude_ready() {
  while (!runs_.empty() && !stopped_ && runs_.front()->finished()) {
    FileRun& run = *runs_.front();
    if (jobs_ > 1 && !run.work.empty()) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!ready_.empty() && ready_.front() == &run) ready_.pop_front();
    }
    conclude(run);
    if (stopped_) return;
    items_ -= run.items.size();
    directories_ -= run.directories.size();
    held_bytes_ -= run.member_bytes;
    runs_.pop_front();
  }
}

// The idle workers are woken to help with the front run, and the main
// thread waits for it; it does the work itself only where no worker could
// be started.
void CheckPipeline::wait_for_front() {
  FileRun& run = *runs_.front();
  if (run.finished()) return;
  size_t index = 0;
  if (workers_.empty()) {
    if (run.claim(index)) run.work_from(index, options_);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (idle_ > 0) work_waiting_.notify_all();
  run_finished_.wait(lock, [&] { return run.finished(); });
}

void CheckPipeline::conclude(FileRun& run) {
  for (const RunItem& item : run.items) {
    if (item.after_poll && run_.stop.stopping()) {
      abandon();
      return;
    }
    switch (item.kind) {
      case RunItem::Kind::progress: sink_.progress(item.text); break;
      case RunItem::Kind::notice: sink_.notice(item.text.c_str()); break;
      case RunItem::Kind::unreadable: sink_.unreadable(item.text.c_str(), item.error); break;
      case RunItem::Kind::damaged_archive:
        if (item.archive == nullptr || item.archive->serial() != abandoned_) {
          sink_.damaged_archive(item.text.c_str(), item.bytes.c_str());
        }
        break;
      case RunItem::Kind::file: conclude_file_item(run, item); break;
      case RunItem::Kind::member: conclude_member_item(item); break;
    }
  }
}

void CheckPipeline::conclude_file_item(const FileRun& run, const RunItem& item) {
  if (item.step == RunItem::Step::passed) return;
  path_.assign(run.directories[item.directory].prefix).append(item.text);
  switch (item.step) {
    case RunItem::Step::unreadable: sink_.unreadable(path_.c_str(), item.error); break;
    case RunItem::Step::answered: sink_.answered(path_.c_str(), item.size, item.answer); break;
    case RunItem::Step::judged:
      sink_.judged(path_.c_str(), item.answer.position, item.work,
                   FileLocation{run.directories[item.directory].fd, item.text.c_str()});
      break;
    default: break;  // a file still in work is never concluded
  }
}

void CheckPipeline::conclude_member_item(const RunItem& item) {
  if (item.archive != nullptr && item.archive->serial() == abandoned_) return;
  if (item.step == RunItem::Step::damaged) {
    abandoned_ = item.archive->serial();
    sink_.damaged_archive(item.archive->path().c_str(), item.bytes.c_str());
    return;
  }
  const char* path = item.text.c_str();
  if (item.step == RunItem::Step::answered) {
    sink_.answered(path, item.size, item.answer);
    return;
  }
  sink_.judged(path, item.answer.position, item.work,
               held_in_memory(item.bytes.data(), item.bytes.size()));
}

bool CheckPipeline::is_pending(const std::string& prefix) const {
  const auto holds = [&](const FileRun& run) {
    return std::any_of(run.directories.begin(), run.directories.end(),
                       [&](const RunDirectory& d) { return d.prefix == prefix; }) ||
           std::find(run.archives.begin(), run.archives.end(), prefix) != run.archives.end();
  };
  return (open_ != nullptr && holds(*open_)) ||
         std::any_of(runs_.begin(), runs_.end(), [&](const auto& run) { return holds(*run); });
}

// The stop takes effect before the item being concluded: it and everything
// after it are dropped. Files a worker is reading are finished by it and
// dropped too; their runs are kept until the workers have ended.
void CheckPipeline::abandon() {
  stopped_ = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ready_.clear();
    for (auto& run : runs_) {
      run->close_claims();
      dropped_.push_back(std::move(run));
    }
  }
  runs_.clear();
  open_.reset();
  items_ = 0;
  directories_ = 0;
  held_bytes_ = 0;
}

// Workers never see a stop signal: it is handled on the main thread, which
// alone reads it. A worker that cannot be started leaves its share to the
// others, or to the main thread when there are none.
void CheckPipeline::start_worker() {
  if (workers_.empty()) reserve_thread_stacks(kWorkerStack);
  const StopSignalsBlocked blocked;
  try {
    workers_.emplace_back(&CheckPipeline::work, this);
  } catch (const std::system_error&) {
    cannot_start_ = true;
  }
}

// Under the lock: a run with a file left to claim, and that file. A run
// nobody took comes first; then one to help with.
FileRun* CheckPipeline::take_run(size_t& index) {
  for (FileRun* run : ready_) {
    if (run->owned) continue;
    run->owned = true;
    if (run->claim(index)) return run;
  }
  while (!ready_.empty()) {
    if (ready_.front()->claim(index)) return ready_.front();
    ready_.pop_front();
  }
  return nullptr;
}

void CheckPipeline::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    size_t index = 0;
    FileRun* run = take_run(index);
    if (run == nullptr) {
      if (quit_) return;
      ++idle_;
      work_waiting_.wait(lock);
      --idle_;
      continue;
    }
    lock.unlock();
    const bool last = run->work_from(index, options_);
    lock.lock();
    if (last) run_finished_.notify_one();
  }
}

}  // namespace korvex
