#include "run/archive_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "archive/archive_reader.h"
#include "judge/judge_stream.h"
#include "platform/dosdate.h"
#include "repair/repair_copies.h"
#include "run/check_pipeline.h"

namespace korvex {

namespace {

class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A file that opens as a MIDI file (a header chunk, or the RIFF form that
// wraps one) is never an archive, whatever a format's reader would make of
// the rest: it is judged as it is without --archives, and costs no
// decompression.
bool opens_as_midi(int fd) {
  char head[4];
  if (pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return false;
  return std::memcmp(head, "MThd", 4) == 0 || std::memcmp(head, "RIFF", 4) == 0;
}

}  // namespace

ArchiveWalk walk_archive(int directory, const std::string& name, const std::string& path,
                         const FileSelection& selection, bool held_data_only,
                         CheckPipeline& checks) {
  const OpenFile file(
      openat(directory, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status;
  // A file that cannot be opened is reported by its own road.
  if (file.fd() < 0 || fstat(file.fd(), &status) != 0 || !S_ISREG(status.st_mode) ||
      selection.index_file.is(status.st_dev, status.st_ino) || opens_as_midi(file.fd())) {
    return ArchiveWalk::not_archive;
  }
  std::unique_ptr<ArchiveReader> reader = ArchiveReader::open(file.fd());
  if (reader == nullptr) return ArchiveWalk::not_archive;

  const std::string prefix = path + "/";
  checks.archive(prefix);
  // A zip's members are read apart, each by the thread that judges it,
  // through a descriptor of the archive's own: this thread walks the local
  // headers in file order, which tell where each member lies. A zip that
  // cannot be walked so (data before its first member) is read here,
  // through its central directory, and so is every zip where the data of
  // mended members is kept for their copies (`held_data_only`): read here,
  // it is counted against the window's bound.
  std::shared_ptr<const ArchiveFile> apart;
  if (reader->members_apart() && !held_data_only) {
    std::unique_ptr<ArchiveReader> ordered =
        ArchiveReader::open(file.fd(), ArchiveReader::Reading::zip_in_file_order);
    const int own = ordered != nullptr && ordered->starts_with_member()
                        ? fcntl(file.fd(), F_DUPFD_CLOEXEC, 0)
                        : -1;
    if (own >= 0) {
      apart = std::make_shared<const ArchiveFile>(own, checks.next_archive_serial(), path);
      reader = std::move(ordered);
    }
  }
  ArchiveMember member;
  std::string bytes;
  for (;;) {
    if (checks.poll()) return ArchiveWalk::stopped;
    const ArchiveReader::Next next = reader->next(member);
    if (next == ArchiveReader::Next::end) return ArchiveWalk::walked;
    if (next == ArchiveReader::Next::damaged) break;
    if (!member.regular || (selection.filter && dos_date_of(static_cast<std::time_t>(
                                                    member.modified)) < selection.cutoff)) {
      if (!reader->skip_data()) break;
      continue;
    }
    std::string member_path = prefix + member.path;
    const bool climbs =
        member.path.empty() || member.path.front() == '/' || !copy_names(member.path);
    const CacheAnswer answer = checks.member_answer(member_path);
    if (answer.stands_for(member.size) || too_large_to_check(member.size)) {
      if (!reader->skip_data()) break;
      checks.member(std::move(member_path), member.size, answer, {}, climbs);
      continue;
    }
    if (apart != nullptr) {
      const int64_t offset = reader->header_offset();
      if (!reader->skip_data()) break;
      checks.member_apart(std::move(member_path), member.size, answer, climbs, apart, offset);
      continue;
    }
    const ArchiveReader::Data data = reader->read_data(bytes, kLargestCheckedFile);
    if (data == ArchiveReader::Data::damaged) break;
    // A sparse member that ends in a hole is as long as its header says.
    if (data == ArchiveReader::Data::read && member.size > static_cast<int64_t>(bytes.size()) &&
        !too_large_to_check(member.size)) {
      bytes.resize(static_cast<size_t>(member.size));
    }
    // A member whose header gave no size is measured by its data.
    const int64_t size = data == ArchiveReader::Data::too_large
                             ? kLargestCheckedFile + 1
                             : static_cast<int64_t>(bytes.size());
    checks.member(std::move(member_path), size, answer, std::move(bytes), climbs);
    bytes = std::string();
  }
  checks.damaged_archive(path.c_str(), reader->reason().c_str(), apart);
  return ArchiveWalk::walked;
}

}  // namespace korvex
