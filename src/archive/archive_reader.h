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
  static std::unique_ptr<ArchiveReader> open(int fd);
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
  // same file may then read it (MemberCursor) while this one goes on.
  bool members_apart() const;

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

// A reader of members of an archive whose members can be read apart, by
// their place in the archive's order (0 for the first entry, directories
// included), for one thread: it keeps its own reader of the archive open
// and goes on from the member it read last, so that members asked for in
// order are found by passing over the members between, unread; a member
// before the last, or another archive, opens it again.
class MemberCursor {
 public:
  // The data of entry `ordinal` of the archive open as `fd` (kept open by
  // the caller while the cursor may read it) into `bytes`, as
  // ArchiveReader::read_data reads it; damaged with reason().
  ArchiveReader::Data read(int fd, uint64_t ordinal, std::string& bytes, int64_t limit);
  const std::string& reason() const { return reason_; }
  // Gives the archive up (before its descriptor is closed).
  void reset() { reader_.reset(); }

 private:
  std::unique_ptr<ArchiveReader> reader_;
  int fd_ = -1;
  uint64_t next_ = 0;  // the ordinal of the entry reader_ reads next
  std::string reason_;
};

}  // namespace korvex

#endif  // KORVEX_ARCHIVE_ARCHIVE_READER_H
