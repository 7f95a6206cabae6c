// Checking with several threads while keeping one order. The main thread
// walks the directories, polls, asks the index, prints every line and
// stores every verdict, all in walk order; the workers take the status of
// the files, open them and judge them, each with its own checker, sharing
// nothing mutable. One job is the same pipeline without workers: the main
// thread does each run's work itself as it hands the run over.
//
// What the walk hands over goes into runs (file_run.h) of up to
// kFilesPerRun files that need work, with the progress lines and reports
// between them. A run is handed over whole, with one wake-up at most, and
// its files are claimed one at a time by any thread that is free: the
// worker that took it, others with nothing else to do, and the main thread
// when it would otherwise wait for it. So a worker that is held up holds up
// one file, not a run. Threads are started as runs come and there is none
// idle to take them; an idle one sleeps.
//
// Between the walk and the output lies a window of a bounded number of
// items. A run's lines are printed, and its verdicts stored, once it and
// every run before it are done; when the window is full the walk waits. So
// the output and the index file are byte for byte those of one job, and
// memory stays flat.
//
// A stop request (a stop signal, or standard output gone) takes effect at a
// poll point of the walk, as it does with one thread: every item before
// that point is printed and stored, none after it, even one a worker has
// already read. Escape ends the walk of the current argument at the point
// where it is seen; what came before it is still printed.
#ifndef KORVEX_RUN_CHECK_PIPELINE_H
#define KORVEX_RUN_CHECK_PIPELINE_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "judge/check_options.h"
#include "platform/dirchain.h"
#include "run/file_run.h"
#include "run/file_sink.h"
#include "run/run.h"

namespace korvex {

// More threads than this would only add waiting; a larger job count is
// served with this many.
inline constexpr int kMostJobs = 256;
// Files of a run that need work: few enough that a run is soon done, enough
// that handing it over costs little beside its files.
inline constexpr size_t kFilesPerRun = 32;
// Items of a run in all: a run of files the index answered is reported as
// soon as it is this long.
inline constexpr size_t kItemsPerRun = 2 * kFilesPerRun;
// Member data held in the window: the archive's reading waits while more
// is held, beyond the member that is read last, so that memory stays
// bounded whatever the archive holds.
inline constexpr size_t kMostHeldMemberBytes = size_t{32} << 20;
// Directories whose files are in the window, each with a descriptor of its
// own: with a descriptor a worker and the walk's own, well under the usual
// limit of 1,024. A lower limit gets fewer (CheckPipeline).
inline constexpr size_t kMostOpenDirectories = 128;
// What the walk itself may hold open beside the pipeline, on the main
// thread: the directories of its chain and the one it lists, one opened
// again through "..", and a mended copy being written (the copy directory,
// two directories on the way down, the temporary file).
inline constexpr size_t kWalkDescriptors = DirectoryChain::kOpenLevels + 3 + 4;

class CheckPipeline {
 public:
  // `jobs` threads judge files; one job is the main thread alone. What the
  // pipeline keeps open is sized by the descriptors free when it is made
  // (the limit the run was given, less what is open already): the walk's
  // share first, then an open file for each thread that reads and a
  // descriptor for each directory in the window. Where that does not fit,
  // there are fewer jobs and directories, down to one job and none, which
  // reads each file while the walk stands in its directory; the window
  // then waits for a directory's descriptor to be given back rather than
  // report a file it could not open.
  // The run's options, index, reports and stop state are those of `run`,
  // which outlives the pipeline; its workers are handed the judging
  // options alone.
  CheckPipeline(Run& run, int jobs);
  // The same, its conclusions handed to `sink` (which outlives the
  // pipeline) instead of the run's reports.
  CheckPipeline(Run& run, int jobs, FileSink& sink);
  // Abandons the files no thread has begun and waits for the others.
  ~CheckPipeline();
  CheckPipeline(const CheckPipeline&) = delete;
  CheckPipeline& operator=(const CheckPipeline&) = delete;

  // The progress line of the walk for `text`.
  void progress(const char* text);
  // A poll point of the walk: true when it must stop, because Escape was
  // pressed or a stop was requested.
  bool poll();
  // The files that follow are listed names of the directory open at
  // `directory` (the walk's descriptor, which may be closed afterwards),
  // whose paths begin with `prefix`, chosen by `selection`.
  void directory(const std::string& prefix, int directory, const FileSelection& selection);
  // The road of one listed file of that directory. With `examine` its
  // status is taken at once, so that the walk knows whether it met a file:
  // false when the name turned out to be no plain file. Otherwise (the
  // status left to a worker) true.
  bool file(std::string name, bool examine);
  // The members that follow are of the archive whose members' paths begin
  // with `prefix` (its path and "/"): a member met again sees the verdict
  // stored for it before it is looked up.
  void archive(const std::string& prefix);
  // What the index holds for the member `path`, asked in walk order; no
  // answer without an index.
  CacheAnswer member_answer(const std::string& path);
  // The road of a member named `path` whose header gives `size`, with what
  // the index holds for it (member_answer): answered when that stands for
  // the size, judged too large to check beyond the limit, otherwise judged
  // from `bytes`, its data, which the window holds until it is judged. A
  // member whose path `climbs` out of its archive gets no copy.
  void member(std::string path, int64_t size, const CacheAnswer& answer, std::string bytes,
              bool climbs);
  // The same for a member of `archive` whose data the thread that judges
  // it reads, from its header at `offset` of the archive.
  void member_apart(std::string path, int64_t size, const CacheAnswer& answer, bool climbs,
                    std::shared_ptr<const ArchiveFile> archive, int64_t offset);
  // A serial number for the next archive read apart.
  uint64_t next_archive_serial() { return ++archive_serials_; }
  // An archive whose reading ended in damage, for `reason`, reported in
  // its turn; `archive` when its members were read apart.
  void damaged_archive(const char* path, const char* reason,
                       std::shared_ptr<const ArchiveFile> archive = nullptr);
  // A directory or file that could not be read, reported in its turn as
  // Reporter::report_unreadable does.
  void unreadable(const char* path, int error_number);
  // A line for standard error that reports no file (`line` ends in a
  // newline), written in its turn.
  void notice(const char* line);
  // Prints and stores everything still in the window, up to a stop.
  void finish();

 private:
  // The jobs and window directories that the free descriptors allow.
  struct DescriptorShare {
    int jobs;
    size_t directories;
  };
  static DescriptorShare share_descriptors(int jobs);
  CheckPipeline(Run& run, DescriptorShare share, FileSink* sink);

  RunItem* append(RunItem::Kind kind);
  // A member of the archive being walked, named `path`: null when the run
  // is stopping.
  RunItem* append_member(std::string path, int64_t size, const CacheAnswer& answer, bool climbs);
  void hand_over();
  void make_room();
  void conclude_ready();
  void wait_for_front();
  void conclude(FileRun& run);
  void conclude_file_item(const FileRun& run, const RunItem& item);
  void conclude_member_item(const RunItem& item);
  bool is_pending(const std::string& prefix) const;
  void abandon();
  void start_worker();
  FileRun* take_run(size_t& index);
  void work();

  Run& run_;
  RunReports reports_{run_};
  FileSink& sink_;  // reports_ unless another was given
  const int jobs_;
  const CheckOptions options_;
  const size_t capacity_;          // items in the window
  const size_t most_directories_;  // with a descriptor of their own in the window

  std::unique_ptr<FileRun> open_;              // the run being filled
  bool current_in_open_ = false;               // current_ is the open run's last directory
  RunDirectory current_;                       // the directory whose files come now
  std::deque<std::unique_ptr<FileRun>> runs_;  // handed over, in walk order
  size_t items_ = 0;                           // in runs_ and open_
  size_t directories_ = 0;                     // in runs_ and open_
  size_t held_bytes_ = 0;                      // of member data in runs_ and open_
  bool next_after_poll_ = false;
  bool stopped_ = false;
  std::string path_;             // the path of the file being concluded
  std::string current_archive_;  // the prefix of the members that come now
  uint64_t archive_serials_ = 0;
  // An archive found damaged while its members read apart were judged: its
  // members after the damage, and the report of later damage, are dropped,
  // as they are never met where the reading stops at the damage.
  uint64_t abandoned_ = 0;  // its serial

  std::mutex mutex_;
  std::condition_variable work_waiting_;  // idle workers sleep here
  std::condition_variable run_finished_;  // the main thread waits here for the front run
  std::deque<FileRun*> ready_;            // handed over with files perhaps unclaimed
  size_t idle_ = 0;
  bool quit_ = false;
  bool cannot_start_ = false;  // a worker could not be started: no more are tried
  std::vector<std::thread> workers_;
  // Runs dropped by a stop, kept until every worker has ended.
  std::vector<std::unique_ptr<FileRun>> dropped_;
};

}  // namespace korvex

#endif  // KORVEX_RUN_CHECK_PIPELINE_H
