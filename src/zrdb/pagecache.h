// The buffering of a block file: its bytes are read and written through a
// cache of 4 KB pages, so that the many small positioned reads and writes of
// the record layers cost no system call while their pages stay cached. Pages
// are written back when another page takes their slot and on flush(); what
// the file holds after a flush is exactly what plain positioned writes would
// have made of it.
//
// The cache is direct-mapped: page n lives in slot n mod kSlots. A page's
// buffer is obtained the first time its slot is used, so a small file costs
// little memory and no file costs more than kSlots pages.
#ifndef KORVEX_ZRDB_PAGECACHE_H
#define KORVEX_ZRDB_PAGECACHE_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace korvex {

class PageCache {
 public:
  static constexpr int64_t kPageSize = 4096;
  static constexpr size_t kSlots = 256;

  PageCache() = default;
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  // Starts caching the open file `descriptor`; false when it cannot be
  // measured.
  bool attach(int descriptor);
  // Forgets every page, written back or not (flush first).
  void detach();

  // The bytes at `position` copied to `destination`: how many could be had
  // (fewer at the end of the file), or -1 when the file cannot be read.
  int64_t read(int64_t position, void* destination, size_t count);
  // False when a page could not be read or no memory was left for it.
  bool write(int64_t position, const void* source, size_t count);
  // Writes every changed page back and syncs the file; false when a
  // write-back failed now or since the last flush.
  bool flush();
  // Writes the changed pages holding [position, position + count) back now
  // and syncs the file, so that they reach it before anything written
  // later: false when that failed.
  bool write_through(int64_t position, size_t count);

  // The file's length with every write counted, written back or not.
  int64_t length() const { return length_; }

 private:
  struct Slot {
    int64_t page = -1;  // page number held, -1 for none
    bool dirty = false;
    std::unique_ptr<uint8_t[]> bytes;
  };

  Slot* page_for(int64_t page);
  bool write_back(Slot& slot);
  bool sync();

  int descriptor_ = -1;
  int64_t length_ = 0;       // logical length: file plus cached writes
  int64_t file_length_ = 0;  // what the file itself holds
  bool failed_ = false;      // a write-back failed since the last flush
  bool unsynced_ = false;    // a page was written back since the last sync
  std::unique_ptr<Slot[]> slots_;
};

}  // namespace korvex

#endif  // KORVEX_ZRDB_PAGECACHE_H
