// A run of the walk's items: the files of one or more directory listings,
// with the progress lines and reports that lie between them, in walk order.
// The walk fills one run at a time and hands it over whole, so that threads
// meet once a run, never once a file. Any thread may then do a run's work,
// a file at a time, each file claimed by one thread: take the file's status
// where the walk did not, pass over a file the walk does not check, and
// judge the others, unless what the index holds for them, found in walk
// order before, stands for their size. Reporting and storing, which have an order, are left to
// the thread that owns the order (check_pipeline.h).
#ifndef KORVEX_RUN_FILE_RUN_H
#define KORVEX_RUN_FILE_RUN_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_reader.h"
#include "judge/check_options.h"
#include "platform/dirsearch.h"
#include "platform/filelock.h"
#include "run/road.h"

namespace korvex {

// Which plain files of a listing are checked: never the open index file,
// and under -newer only those dated on or after the cutoff.
struct FileSelection {
  FileIdentity index_file;
  bool filter = false;
  uint16_t cutoff = 0;
};

// A descriptor of its own for a directory whose files are still to be
// read, closed when the last run that holds its files is gone.
class OpenDirectory {
 public:
  // A duplicate of `directory`; fd() is -1 when none could be made.
  explicit OpenDirectory(int directory);
  ~OpenDirectory();
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_;
};

// One listing's directory as its files in a run see it.
struct RunDirectory {
  std::shared_ptr<const OpenDirectory> open;
  int fd = -1;         // open's, or the walk's own while it stands in the directory
  std::string prefix;  // of its files' paths: "" or ending in "/"
  FileSelection selection;
};

// An archive whose members are read apart by the threads that judge them:
// a descriptor of its own, read by positioned reads only, kept open while
// any of its members is in the window.
class ArchiveFile {
 public:
  // `serial` tells it from every other archive of the run.
  ArchiveFile(int fd, uint64_t serial, std::string path)
      : fd_(fd), serial_(serial), path_(std::move(path)) {}
  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  int fd() const { return fd_; }
  uint64_t serial() const { return serial_; }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  uint64_t serial_;
  std::string path_;
};

struct RunItem {
  // A member is a file inside an archive, its data held in the item.
  enum class Kind : uint8_t { progress, notice, unreadable, damaged_archive, file, member };
  // What a file still needs (examine, judge), or what it came to.
  // A member read apart whose data turned out damaged is `damaged`, its
  // reason in `bytes`.
  enum class Step : uint8_t { examine, judge, passed, unreadable, answered, judged, damaged };

  Kind kind = Kind::file;
  Step step = Step::examine;
  bool after_poll = false;  // a poll point of the walk lies just before it
  uint32_t directory = 0;   // a file's, in the run's directories
  int error = 0;            // errno of what could not be read
  std::string text;  // a file's name, a member's path, a progress line, a report's path, a notice
  // A member's data until it is judged (kept for its copy when it was
  // mended), or a damaged archive's reason.
  std::string bytes;
  int64_t size = 0;  // a file's, from its status
  // A member whose path inside its archive climbs out of it (through "..",
  // or from the root): it gets no copy.
  bool climbs = false;
  // A member whose data the thread that judges it reads (a zip's): its
  // archive and where its header lies there; null for one whose data the
  // item holds.
  std::shared_ptr<const ArchiveFile> archive;
  int64_t offset = 0;
  CacheAnswer answer;  // what the index holds for a file
  FileWork work;       // what reading (and mending) a file found
};

// Takes the status of a listed file: passed over when it is no plain file
// (any more), the open index file or too old; unreadable when its status
// cannot be taken; answered when the index's answer, found before, stands
// for its size; otherwise to be judged. False when it is no plain file:
// the walk did not meet it at all.
bool examine_item(RunItem& item, const RunDirectory& directory);

// Does a file's work, whatever is left of it: examined, then judged when it
// is to be.
void work_on_item(RunItem& item, const RunDirectory& directory, const CheckOptions& options);

// Judges (and mends) a member, unless the index answered it or it was
// judged without its data: from the data the item holds, or read from its
// archive here.
void work_on_member_item(RunItem& item, const CheckOptions& options);

class FileRun {
 public:
  std::vector<RunDirectory> directories;
  std::vector<RunItem> items;
  std::vector<uint32_t> work;  // the items that need work, in walk order
  // The archives whose members are in the run ("" or ending in "/"), and
  // the bytes of member data it held when handed over.
  std::vector<std::string> archives;
  size_t member_bytes = 0;

  // Claims a file of `work` for the calling thread: false when none is left.
  bool claim(size_t& index) {
    index = next_.fetch_add(1, std::memory_order_relaxed);
    return index < work.size();
  }
  // Does the claimed file `index` and every further one this thread can
  // claim. True when this call finished the run's last file; the run may
  // be gone as soon as a call that returned false has ended.
  bool work_from(size_t index, const CheckOptions& options);
  // Every file's work is done: what the threads wrote is seen.
  bool finished() const { return finished_.load(std::memory_order_acquire) == work.size(); }
  // Nothing more is claimed; the files in hand are finished, unseen.
  void close_claims() { next_.store(work.size() + kClosed, std::memory_order_relaxed); }

  bool owned = false;  // a worker took it; guarded by the pipeline's lock

 private:
  static constexpr size_t kClosed = size_t{1} << 40;
  std::atomic<size_t> next_{0};      // the first file of `work` nobody claimed
  std::atomic<size_t> finished_{0};  // files of `work` done
};

}  // namespace korvex

#endif  // KORVEX_RUN_FILE_RUN_H
