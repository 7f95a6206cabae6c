#include "archive/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace korvex {

namespace {

// Reads of the archive file: large enough that a compressed stream is
// taken in few calls, small beside a job's share of memory.
constexpr size_t kReadBlock = size_t{64} << 10;
// Reads of a zip walked in file order to reach one member: most of what
// such a walk reads are local headers of members it passes over.
constexpr size_t kHeaderBlock = size_t{4} << 10;

// The formats and compressions tried. Each is built into libarchive itself:
// those it would run an outside program for are left out, and so are the
// formats that take any bytes at all (raw, mtree, empty) and lzma's bare
// stream, which has no mark of its own to be known by.
void support_formats(struct archive* handle) {
  archive_read_support_format_tar(handle);
  archive_read_support_format_zip(handle);
  archive_read_support_format_7zip(handle);
  archive_read_support_format_cpio(handle);
  archive_read_support_format_ar(handle);
  archive_read_support_format_rar(handle);
  archive_read_support_format_rar5(handle);
  archive_read_support_filter_gzip(handle);
  archive_read_support_filter_bzip2(handle);
  archive_read_support_filter_xz(handle);
  archive_read_support_filter_lzip(handle);
  archive_read_support_filter_zstd(handle);
  archive_read_support_filter_lz4(handle);
  archive_read_support_filter_compress(handle);
}

// libarchive's errno for a file no format takes, which its header keeps to
// itself: EFTYPE where the system has it, else EILSEQ.
#ifdef EFTYPE
constexpr int kNoFormat = EFTYPE;
#else
constexpr int kNoFormat = EILSEQ;
#endif

// libarchive turns names stored as UTF-8 into the locale's encoding, and
// leaves a name it cannot turn out, as every name beyond ASCII is in the C
// locale korvex runs in. While it reads, the reading thread alone is in
// UTF-8, so that such names come whole; names stored as bare bytes come as
// those bytes either way.
class Utf8Scope {
 public:
  Utf8Scope() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (utf8 != locale_t{}) previous_ = uselocale(utf8);
  }
  ~Utf8Scope() {
    if (previous_ != locale_t{}) uselocale(previous_);
  }
  Utf8Scope(const Utf8Scope&) = delete;
  Utf8Scope& operator=(const Utf8Scope&) = delete;

 private:
  locale_t previous_{};
};

}  // namespace

// The archive file is read with positioned reads at an offset of the
// reader's own, so that readers on other threads may share its descriptor.
struct ArchiveReader::Source {
  int fd;
  int64_t offset = 0;
  int64_t size = 0;
  std::string block;

  static la_ssize_t read(struct archive* handle, void* data, const void** out) {
    Source& source = *static_cast<Source*>(data);
    for (;;) {
      const ssize_t got = pread(source.fd, source.block.data(), source.block.size(), source.offset);
      if (got >= 0) {
        source.offset += got;
        *out = source.block.data();
        return got;
      }
      if (errno != EINTR) {
        archive_set_error(handle, errno, "%s", std::strerror(errno));
        return -1;
      }
    }
  }
  static la_int64_t seek(struct archive*, void* data, la_int64_t offset, int whence) {
    Source& source = *static_cast<Source*>(data);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source.offset : source.size;
    if (base + offset < 0) return ARCHIVE_FATAL;
    source.offset = base + offset;
    return source.offset;
  }
  static la_int64_t skip(struct archive*, void* data, la_int64_t request) {
    Source& source = *static_cast<Source*>(data);
    const int64_t step =
        std::max<int64_t>(0, std::min<int64_t>(request, source.size - source.offset));
    source.offset += step;
    return step;
  }
};

std::unique_ptr<ArchiveReader> ArchiveReader::open(int fd, Reading reading, int64_t start) {
  const Utf8Scope utf8;
  struct archive* handle = archive_read_new();
  if (handle == nullptr) return nullptr;
  const bool file_order = reading == Reading::zip_in_file_order;
  if (file_order) {
    archive_read_support_format_zip_streamable(handle);
  } else {
    support_formats(handle);
  }
  std::unique_ptr<ArchiveReader> reader(new ArchiveReader(handle));
  struct stat status;
  if (fstat(fd, &status) != 0) return nullptr;
  reader->source_ = std::make_unique<Source>(
      Source{fd, start, status.st_size, std::string(file_order ? kHeaderBlock : kReadBlock, '\0')});
  archive_read_set_callback_data(handle, reader->source_.get());
  archive_read_set_read_callback(handle, Source::read);
  // Without seeking, a zip is read in file order through its local headers
  // and its central directory is never held.
  if (!file_order) archive_read_set_seek_callback(handle, Source::seek);
  archive_read_set_skip_callback(handle, Source::skip);
  // The opening reads ahead through the compression it finds: a file no
  // format takes is no archive, and one whose compression fails there (a
  // compressed archive cut short) is a damaged one.
  if (archive_read_open1(handle) != ARCHIVE_OK) {
    if (archive_errno(handle) == kNoFormat) return nullptr;
    reader->take_reason();
    reader->first_result_ = Next::damaged;
    return reader;
  }
  // Otherwise the format is settled by the first header's reading: a file
  // no format took has none. An archive without a member (a tar of zeros)
  // is no archive either, so that such a file named like a MIDI file is
  // still judged as one.
  reader->first_result_ = reader->read_header(reader->first_);
  if (archive_format(handle) == 0 || reader->first_result_ == Next::end) return nullptr;
  return reader;
}

ArchiveReader::ArchiveReader(struct archive* handle) : handle_(handle) {}

bool ArchiveReader::members_apart() const {
  return (archive_format(handle_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP &&
         archive_filter_count(handle_) <= 1;
}

ArchiveReader::~ArchiveReader() {
  const Utf8Scope utf8;
  archive_read_free(handle_);
}

void ArchiveReader::take_reason() {
  const char* text = archive_error_string(handle_);
  reason_ = text != nullptr ? text : "unreadable archive";
}

ArchiveReader::Next ArchiveReader::next(ArchiveMember& member) {
  if (first_pending_) {
    first_pending_ = false;
    member = std::move(first_);
    return first_result_;
  }
  return read_header(member);
}

ArchiveReader::Next ArchiveReader::read_header(ArchiveMember& member) {
  const Utf8Scope utf8;
  struct archive_entry* entry = nullptr;
  const int result = archive_read_next_header(handle_, &entry);
  if (result == ARCHIVE_EOF) return Next::end;
  if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
    take_reason();
    return Next::damaged;
  }
  // A name stored as UTF-8 (a zip's flagged names, a pax header's) is
  // taken as such, whatever the locale; one stored as bytes of no known
  // encoding (a plain tar's, an unflagged zip's) as those bytes.
  const char* path = archive_entry_pathname_utf8(entry);
  if (path == nullptr) path = archive_entry_pathname(entry);
  member.path = path != nullptr ? path : "";
  member.regular =
      archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr;
  member.size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
  member.modified = archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : 0;
  return Next::member;
}

ArchiveReader::Data ArchiveReader::read_data(std::string& bytes, int64_t limit) {
  const Utf8Scope utf8;
  bytes.clear();
  const void* block = nullptr;
  size_t length = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int result = archive_read_data_block(handle_, &block, &length, &offset);
    if (result == ARCHIVE_EOF) return Data::read;
    // A warning on the data is damage found at its end: a zip member whose
    // CRC or size does not hold.
    if (result != ARCHIVE_OK) {
      take_reason();
      return Data::damaged;
    }
    if (offset < 0 || offset > limit || static_cast<int64_t>(length) > limit - offset) {
      std::string().swap(bytes);
      return skip_data() ? Data::too_large : Data::damaged;
    }
    // A sparse member's holes are zeros.
    const auto end = static_cast<size_t>(offset) + length;
    if (end > bytes.size()) bytes.resize(end);
    bytes.replace(static_cast<size_t>(offset), length, static_cast<const char*>(block), length);
  }
}

bool ArchiveReader::skip_data() {
  const Utf8Scope utf8;
  if (archive_read_data_skip(handle_) == ARCHIVE_OK) return true;
  take_reason();
  return false;
}

ArchiveReader::Data ArchiveReader::read_member_at(int fd, int64_t offset, std::string_view path,
                                                  std::string& bytes, int64_t limit,
                                                  std::string& reason) {
  const std::unique_ptr<ArchiveReader> reader = open(fd, Reading::zip_in_file_order, offset);
  ArchiveMember member;
  if (reader == nullptr || reader->next(member) != Next::member || member.path != path) {
    reason = reader != nullptr && !reader->reason().empty() ? reader->reason()
                                                            : "a member is not where it was";
    return Data::damaged;
  }
  const Data data = reader->read_data(bytes, limit);
  if (data == Data::damaged) reason = reader->reason();
  return data;
}

int64_t ArchiveReader::header_offset() const { return archive_read_header_position(handle_); }

}  // namespace korvex
