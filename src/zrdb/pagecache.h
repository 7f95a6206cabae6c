// The buffering of a block file: its bytes are read and written through a
// cache of 4 KB pages, so that the many small positioned reads and writes of
// the record layers cost no system call while their pages stay cached. What
// the file holds after a flush is exactly what plain positioned writes would
// have made of it.
//
// A file no larger than the resident limit (1 GB unless set otherwise) is
// held whole: read in at attach with large sequential reads, its pages kept
// in runs of kRunPages, new pages added as writes extend it. The runs lie
// one after the other in an address range reserved for the limit, so that
// the file's image is one stretch of memory, read in place by view(). A larger file,
// or one that grows past the limit or finds no memory for its next run, is
// cached direct-mapped instead: page n lives in slot n mod kSlots, and no
// file costs more than kSlots pages. Either way only changed pages are
// written, lazily: when a slot's page is evicted (and all at once when a
// held file leaves memory for the slots), and on flush().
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
  static constexpr int64_t kRunPages = 64;  // 256 KB of pages per allocation
  static constexpr int64_t kDefaultResidentLimit = int64_t{1} << 30;

  PageCache() = default;
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;

  // The largest file held whole, from the next attach on.
  void set_resident_limit(int64_t bytes) { resident_limit_ = bytes; }
  // Whether the file is held whole in memory.
  bool resident() const { return runs_ != nullptr; }

  // Starts caching the open file `descriptor`; false when it cannot be
  // measured, or read in while it is held whole.
  bool attach(int descriptor);
  // Forgets every page, written back or not (flush first).
  void detach();

  // The bytes at `position` copied to `destination`: how many could be had
  // (fewer at the end of the file), or -1 when the file cannot be read.
  int64_t read(int64_t position, void* destination, size_t count);
  // False when a page could not be read or no memory was left for it.
  bool write(int64_t position, const void* source, size_t count);
  // The `count` bytes at `position` where a file held whole keeps them, to
  // be read in place; null unless the file is held whole and they lie
  // inside it. Valid until the next write or detach.
  const uint8_t* view(int64_t position, size_t count) const;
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
  // kRunPages consecutive pages of a file held whole, and which of them
  // changed since they were last written.
  struct Run {
    uint8_t* bytes = nullptr;
    uint64_t dirty = 0;
  };
  static_assert(kRunPages <= 64, "a run's changed pages are one 64-bit mask");

  // The bytes of `page`, loaded when needed; null when the page cannot be
  // read or has no memory. `will_write` marks the page changed.
  uint8_t* page_for(int64_t page, bool will_write);
  uint8_t* resident_page(int64_t page, bool will_write);
  uint8_t* slot_page(int64_t page, bool will_write);

  bool hold_whole(int64_t length);
  bool read_in();
  void leave_memory();
  void release_runs();
  bool write_back_runs(int64_t first = 0, int64_t end = INT64_MAX);
  bool write_back(Slot& slot);
  bool write_out(int64_t position, const uint8_t* bytes, int64_t count);
  bool sync();

  int descriptor_ = -1;
  int64_t length_ = 0;       // logical length: file plus cached writes
  int64_t file_length_ = 0;  // what the file itself holds
  bool failed_ = false;      // a write-back failed since the last flush
  bool unsynced_ = false;    // a page was written back since the last sync
  int64_t resident_limit_ = kDefaultResidentLimit;
  std::unique_ptr<Slot[]> slots_;
  uint8_t* image_ = nullptr;     // while held whole: the reserved range
  std::unique_ptr<Run[]> runs_;  // while held whole: room for the limit
  int64_t run_capacity_ = 0;     // entries of runs_
  int64_t run_count_ = 0;        // entries of runs_ with memory
};

}  // namespace korvex

#endif  // KORVEX_ZRDB_PAGECACHE_H
