/*
 * Brings each item of a run from a listed name or held data to a settled step, on whichever thread
 * claimed it. The step drives everything: a file to examine ends as passed, unreadable or
 * answered, or goes on to be judged, and an item already settled falls through untouched. Threads
 * working on one run meet only at its two counters, one handing out files and one counting those
 * done.
 */
#include "run/file_run.h"

#include <fcntl.h>
#include <unistd.h>

#include "repair/repair_copies.h"

namespace korvex {

// Close-on-exec is set by the same call that duplicates, so no program started in between can
// inherit the descriptor.
OpenDirectory::OpenDirectory(int directory) : fd_(fcntl(directory, F_DUPFD_CLOEXEC, 0)) {}

OpenDirectory::~OpenDirectory() {
  if (fd_ >= 0) close(fd_);
}

bool examine_item(RunItem& item, const RunDirectory& directory) {
  const std::optional<DirEntry> entry = examine_file(directory.fd, item.text);
  if (!entry) {
    item.step = RunItem::Step::passed;
    return false;
  }
  const FileSelection& selection = directory.selection;
  if (entry->error != 0) {
    item.step = RunItem::Step::unreadable;
    item.error = entry->error;
  } else if (selection.index_file.is(entry->device, entry->inode)) {
    item.step = RunItem::Step::passed;  // the run's own index is no file of the collection
  } else if (selection.filter && entry->date < selection.cutoff) {
    item.step = RunItem::Step::passed;
  } else {
    item.size = entry->size;
    item.step = item.answer.stands_for(item.size) ? RunItem::Step::answered : RunItem::Step::judge;
    // An answer that does not stand for this size is withdrawn, so the flag agrees with the step.
    item.answer.answers = item.step == RunItem::Step::answered;
  }
  return true;
}

ArchiveFile::~ArchiveFile() {
  if (fd_ >= 0) close(fd_);
}

void work_on_member_item(RunItem& item, const CheckOptions& options) {
  if (item.step != RunItem::Step::judge) return;
  if (item.archive != nullptr) {
    std::string reason;
    // The reader gets the name inside the archive: for archive "a/b.zip", 7 characters, the path
    // "a/b.zip/x.mid" is cut at 8 and leaves "x.mid".
    const ArchiveReader::Data data = ArchiveReader::read_member_at(
        item.archive->fd(), item.offset,
        std::string_view(item.text).substr(item.archive->path().size() + 1), item.bytes,
        kLargestCheckedFile, reason);
    if (data == ArchiveReader::Data::damaged) {
      item.bytes = std::move(reason);
      item.step = RunItem::Step::damaged;
      return;
    }
    item.size = data == ArchiveReader::Data::too_large ? kLargestCheckedFile + 1
                                                       : static_cast<int64_t>(item.bytes.size());
  }
  item.work = work_on_file(item.text.c_str(), item.size, options,
                           held_in_memory(item.bytes.data(), item.bytes.size()));
  // Refused as the copy of a file whose path leads out is.
  if (item.climbs && item.work.repair.state == RepairOutcome::State::mended) {
    // Must come before the test below, so that a refused copy's data is released too.
    item.work.repair.state = RepairOutcome::State::refused;
    item.work.repair.reason = kLeadsOut;
  }
  // Only a copy still to be written needs the data.
  if (item.work.repair.state != RepairOutcome::State::mended) std::string().swap(item.bytes);
  item.step = RunItem::Step::judged;
}

void work_on_item(RunItem& item, const RunDirectory& directory, const CheckOptions& options) {
  if (item.step == RunItem::Step::examine) examine_item(item, directory);
  if (item.step != RunItem::Step::judge) return;
  const std::string path = directory.prefix + item.text;
  item.work =
      work_on_file(path.c_str(), item.size, options, FileLocation{directory.fd, item.text.c_str()});
  item.step = RunItem::Step::judged;
}

// The next file is claimed before this one is counted as done, so that
// the run cannot be finished, and gone, while this thread still looks at it.
bool FileRun::work_from(size_t index, const CheckOptions& options) {
  // Kept in a local because the run may be gone once its last file is counted, and the loop still
  // compares with it then.
  const size_t files = work.size();
  for (;;) {
    RunItem& item = items[work[index]];
    if (item.kind == RunItem::Kind::member) {
      work_on_member_item(item, options);
    } else {
      work_on_item(item, directories[item.directory], options);
    }
    const size_t next = next_.fetch_add(1, std::memory_order_relaxed);
    // Release publishes this item's results to whoever sees the full count in finished(). With 3
    // files, the thread whose add returns 2 is the last.
    const bool last = finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == files;
    // Without a further claim, only locals may be touched from here; with one, the unfinished file
    // keeps the run alive.
    if (next >= files) return last;
    index = next;
  }
}

}  // namespace korvex
