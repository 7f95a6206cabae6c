// An archive read in place: tar (plain or compressed by gzip, bzip2, xz,
// lzip, zstd, lz4 or compress), zip, 7z, cpio, ar and rar, every one
// through libarchive, none by code of korvex's own. An archive is known by
// its content alone: the formats that would take any bytes for an archive
// (raw data, mtree's text lists, the empty archive) are never tried, so
// that a MIDI file or any other file is never taken for one.
//
// The members come in the order the archive stores them, one at a time;
// only the member at hand has its data read or skipped. A zip is read
// through its central directory, whose entries libarchive keeps as it finds
// them: memory follows what the directory really holds, never the count it
// claims. Damage (data cut short, a bad checksum, a header that lies, an
// encrypted member, a compression libarchive cannot undo) ends the reading
// with libarchive's reason.
#ifndef KORVEX_ARCHIVE_ARCHIVE_READER_H
#define KORVEX_ARCHIVE_ARCHIVE_READER_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct archive;

namespace korvex {

// One member as its header describes it.
struct ArchiveMember {
  std::string path;      // inside the archive, as stored
  bool regular = false;  // a plain file: directories, links and devices are not
  int64_t size = 0;      // of its data, as the header gives it
  int64_t modified = 0;  // seconds since 1970, as stored; 0 when not stored
};

class ArchiveReader {
 public:
  enum class Next : uint8_t { member, end, damaged };
  enum class Data : uint8_t { read, too_large, damaged };

  // Opens the file open as `fd` (the caller keeps it open while the reader
  // lives, and closes it; it is read by positioned reads, never moved, so
  // that readers on other threads may share it) as an archive, reading from the start: null when
  // it is none (or one without members). A compressed file whose
  // decompression fails at once is a damaged archive: its first next()
  // says so.
  // `reading` any tries every format; zip_in_file_order reads a zip
  // through its local headers alone, in the order they lie in the file,
  // from `start` on, and never holds its central directory.
  enum class Reading : uint8_t { any, zip_in_file_order };
  static std::unique_ptr<ArchiveReader> open(int fd, Reading reading = Reading::any,
                                             int64_t start = 0);
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // The next member's header into `member`: member, end at the end of the
  // archive, damaged when the reading cannot go on (reason()).
  Next next(ArchiveMember& member);
  // The data of the member at hand, whole, into `bytes`: too_large as soon
  // as it holds more than `limit` bytes (what was read is dropped), damaged
  // when it cannot be read (reason()).
  Data read_data(std::string& bytes, int64_t limit);
  // Passes over the data of the member at hand, without decompressing it
  // where the format allows (a zip member, a tar without compression):
  // false when that fails (reason()).
  bool skip_data();
  // libarchive's words for the damage.
  const std::string& reason() const { return reason_; }
  // Whether a member's data can be read apart from the others' (a zip,
  // whose members are compressed each on its own): another reader of the
  // same file may then read it (read_member_at) while this one goes on.
  bool members_apart() const;
  // Whether the first member's header was read whole (open() reads it).
  bool starts_with_member() const { return first_pending_ && first_result_ == Next::member; }
  // Where the header of the member at hand begins in the file, in a zip
  // read in file order.
  int64_t header_offset() const;
  // The data of the zip member named `path` whose local header lies at
  // `offset` of the file open as `fd`, read by a reader of its own, as
  // read_data reads it; damaged with `reason`. So the members of one zip
  // are read on many threads at once, none of them walking the others.
  static Data read_member_at(int fd, int64_t offset, std::string_view path, std::string& bytes,
                             int64_t limit, std::string& reason);

 private:
  struct Source;
  explicit ArchiveReader(struct archive* handle);
  Next read_header(ArchiveMember& member);
  void take_reason();

  struct archive* handle_;
  std::unique_ptr<Source> source_;
  // The first header, read by open() to settle the format, until next()
  // hands it out.
  bool first_pending_ = true;
  ArchiveMember first_;
  Next first_result_ = Next::member;
  std::string reason_;
};

}  // namespace korvex

#endif  // KORVEX_ARCHIVE_ARCHIVE_READER_H
