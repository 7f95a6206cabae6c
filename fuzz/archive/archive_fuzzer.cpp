// Fuzz target: an archive read in place over arbitrary bytes. The bytes
// are a file met in the walk under --archives; whatever they hold, the
// reader must tell an archive from anything else, hand out its members and
// end at the end of the archive or at damage with a reason: no crash, no
// leak, no hang, and no member's data beyond the limit it was read with.
// Each member read is judged as the road judges a member held in memory.
// A zip is walked a second time in file order, each member read apart from
// its local header, as the jobs read a zip's members.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "archive/archive_reader.h"
#include "run/road.h"
#include "scratch_file.h"

namespace {

// A member's data is read up to this, so that a fuzzing run's memory is
// not taken by a stream that decompresses without end.
constexpr int64_t kLimit = int64_t{1} << 20;

}  // namespace

// libarchive sizes some of its buffers from what an archive's headers claim
// (a 7z header can ask for terabytes) and reports an allocation that fails
// as damage, which is what a real run then says. The fuzzing run lets such an
// allocation fail as the system would, rather than stopping at the request;
// memory really used stays under the run's RSS limit.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = korvex_fuzz::write_scratch("archive", data, size);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  {
    std::unique_ptr<korvex::ArchiveReader> reader = korvex::ArchiveReader::open(fd);
    if (reader != nullptr && reader->members_apart()) {
      auto ordered =
          korvex::ArchiveReader::open(fd, korvex::ArchiveReader::Reading::zip_in_file_order);
      korvex::ArchiveMember member;
      std::string bytes;
      std::string reason;
      while (ordered != nullptr && ordered->next(member) == korvex::ArchiveReader::Next::member) {
        const int64_t offset = ordered->header_offset();
        if (korvex::ArchiveReader::read_member_at(fd, offset, member.path, bytes, kLimit, reason) ==
                korvex::ArchiveReader::Data::damaged &&
            reason.empty()) {
          std::abort();
        }
        if (static_cast<int64_t>(bytes.size()) > kLimit) std::abort();
        if (!ordered->skip_data()) break;
      }
    }
    korvex::ArchiveMember member;
    std::string bytes;
    korvex::CheckOptions options;
    options.all = true;
    options.repair = (size & 1) != 0;
    while (reader != nullptr) {
      const korvex::ArchiveReader::Next next = reader->next(member);
      if (next == korvex::ArchiveReader::Next::end) break;
      if (next == korvex::ArchiveReader::Next::damaged) {
        if (reader->reason().empty()) std::abort();
        break;
      }
      if (!member.regular) {
        if (!reader->skip_data()) break;
        continue;
      }
      const korvex::ArchiveReader::Data read = reader->read_data(bytes, kLimit);
      if (read == korvex::ArchiveReader::Data::damaged) break;
      if (static_cast<int64_t>(bytes.size()) > kLimit) std::abort();
      if (read == korvex::ArchiveReader::Data::too_large) continue;
      const std::string name = "a/" + member.path;
      korvex::work_on_file(name.c_str(), static_cast<int64_t>(bytes.size()), options,
                           korvex::held_in_memory(bytes.data(), bytes.size()));
    }
  }
  close(fd);
  return 0;
}
