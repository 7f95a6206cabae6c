#include "zrdb/pagecache.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "zrdb/fileio.h"

namespace korvex {

namespace {

constexpr int64_t kRunBytes = PageCache::kRunPages * PageCache::kPageSize;
// Positions are 32-bit: no file held whole needs more runs than they reach.
constexpr int64_t kLargestHeldFile = int64_t{1} << 32;

int64_t pages_of(int64_t bytes) {
  return (bytes + PageCache::kPageSize - 1) / PageCache::kPageSize;
}

// The address range a file held whole may fill, reserved from the system
// without memory behind it, so that its runs lie one after the other and
// any stretch of the file is one stretch of memory.
uint8_t* reserve_runs(int64_t runs) {
  void* memory = mmap(nullptr, static_cast<size_t>(runs * kRunBytes), PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return memory == MAP_FAILED ? nullptr : static_cast<uint8_t*>(memory);
}

// A run's memory straight from the system at its place in the reserved
// range: zero-filled, and exactly its size, where the heap would add a
// page of its own to every run.
uint8_t* new_run(uint8_t* place) {
  void* memory = mmap(place, kRunBytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  return memory == MAP_FAILED ? nullptr : static_cast<uint8_t*>(memory);
}

}  // namespace

bool PageCache::attach(int descriptor) {
  struct stat info;
  if (fstat(descriptor, &info) != 0) return false;
  descriptor_ = descriptor;
  length_ = file_length_ = info.st_size;
  failed_ = false;
  unsynced_ = false;
  if (hold_whole(file_length_) && read_in()) return true;
  release_runs();
  if (slots_ == nullptr) slots_.reset(new (std::nothrow) Slot[kSlots]);
  if (slots_ == nullptr) {
    descriptor_ = -1;
    return false;
  }
  return true;
}

void PageCache::detach() {
  release_runs();
  if (slots_ != nullptr) {
    for (size_t i = 0; i < kSlots; ++i) {
      slots_[i].page = -1;
      slots_[i].dirty = false;
    }
  }
  descriptor_ = -1;
  length_ = file_length_ = 0;
}

// Whether a file of `length` bytes is to be held whole; makes the table of
// its runs when so.
bool PageCache::hold_whole(int64_t length) {
  const int64_t limit = std::min(resident_limit_, kLargestHeldFile);
  if (pages_of(length) * kPageSize > limit) return false;
  run_capacity_ = (limit + kRunBytes - 1) / kRunBytes;
  run_count_ = 0;
  image_ = reserve_runs(run_capacity_);
  if (image_ == nullptr) return false;
  runs_.reset(new (std::nothrow) Run[static_cast<size_t>(run_capacity_)]);
  return runs_ != nullptr;
}

// Reads the whole file into runs, one read a run. Bytes past the end of the
// file stay zero, as in a file with a hole.
bool PageCache::read_in() {
  for (int64_t start = 0; start < file_length_; start += kRunBytes) {
    Run& run = runs_[static_cast<size_t>(run_count_)];
    run.bytes = new_run(image_ + run_count_ * kRunBytes);
    if (run.bytes == nullptr) return false;
    ++run_count_;
    const int64_t wanted = std::min(kRunBytes, file_length_ - start);
    for (int64_t loaded = 0; loaded < wanted;) {
      const ssize_t n = pread(descriptor_, run.bytes + loaded, static_cast<size_t>(wanted - loaded),
                              start + loaded);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      loaded += n;
    }
  }
  return true;
}

void PageCache::release_runs() {
  if (image_ != nullptr) munmap(image_, static_cast<size_t>(run_capacity_ * kRunBytes));
  image_ = nullptr;
  runs_.reset();
  run_capacity_ = run_count_ = 0;
}

// A file held whole goes over to the slots when it outgrows the limit or
// its memory: its changed pages are written back now, as evictions.
void PageCache::leave_memory() {
  if (!write_back_runs()) failed_ = true;
  release_runs();
  if (slots_ == nullptr) slots_.reset(new (std::nothrow) Slot[kSlots]);
}

uint8_t* PageCache::page_for(int64_t page, bool will_write) {
  if (resident()) {
    if (uint8_t* bytes = resident_page(page, will_write)) return bytes;
    leave_memory();
  }
  return slots_ != nullptr ? slot_page(page, will_write) : nullptr;
}

// The page of a file held whole, adding runs for a write past them; null
// when the page lies beyond the limit or no memory is left for its run.
uint8_t* PageCache::resident_page(int64_t page, bool will_write) {
  const int64_t index = page / kRunPages;
  if ((page + 1) * kPageSize > resident_limit_ || index >= run_capacity_) return nullptr;
  while (run_count_ <= index) {
    Run& added = runs_[static_cast<size_t>(run_count_)];
    added.bytes = new_run(image_ + run_count_ * kRunBytes);
    if (added.bytes == nullptr) return nullptr;
    ++run_count_;
  }
  Run& run = runs_[static_cast<size_t>(index)];
  const int64_t within = page % kRunPages;
  if (will_write) run.dirty |= uint64_t{1} << within;
  return run.bytes + within * kPageSize;
}

// The slot holding `page`, loading it (and writing back the page it held
// before) when needed.
uint8_t* PageCache::slot_page(int64_t page, bool will_write) {
  Slot& slot = slots_[static_cast<size_t>(page) % kSlots];
  if (slot.page != page) {
    if (slot.dirty && !write_back(slot)) failed_ = true;
    slot.page = -1;
    slot.dirty = false;
    if (slot.bytes == nullptr) slot.bytes.reset(new (std::nothrow) uint8_t[kPageSize]);
    if (slot.bytes == nullptr) return nullptr;
    // Bytes the file does not hold read as zeros, as in a file with a hole.
    const int64_t start = page * kPageSize;
    int64_t loaded = 0;
    while (start + loaded < file_length_ && loaded < kPageSize) {
      const ssize_t n = pread(descriptor_, slot.bytes.get() + loaded,
                              static_cast<size_t>(kPageSize - loaded), start + loaded);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return nullptr;
      if (n == 0) break;
      loaded += n;
    }
    std::memset(slot.bytes.get() + loaded, 0, static_cast<size_t>(kPageSize - loaded));
    slot.page = page;
  }
  if (will_write) slot.dirty = true;
  return slot.bytes.get();
}

// The changed pages of a file held whole from `first` up to `end`, one
// write a page as from the slots; false when any could not be written
// (they stay changed).
bool PageCache::write_back_runs(int64_t first, int64_t end) {
  bool ok = true;
  end = std::min(end, run_count_ * kRunPages);
  for (int64_t page = std::max<int64_t>(first, 0); page < end;) {
    Run& run = runs_[static_cast<size_t>(page / kRunPages)];
    const int64_t within = page % kRunPages;
    if (run.dirty == 0) {
      page += kRunPages - within;
      continue;
    }
    const uint64_t bit = uint64_t{1} << within;
    if ((run.dirty & bit) != 0) {
      const int64_t start = page * kPageSize;
      if (write_out(start, run.bytes + within * kPageSize,
                    std::min(start + kPageSize, length_) - start)) {
        run.dirty &= ~bit;
      } else {
        ok = false;
      }
    }
    ++page;
  }
  return ok;
}

bool PageCache::write_back(Slot& slot) {
  const int64_t start = slot.page * kPageSize;
  const int64_t end = std::min(start + kPageSize, length_);
  if (!write_out(start, slot.bytes.get(), end - start)) return false;
  slot.dirty = false;
  return true;
}

// Every write to the file passes here.
bool PageCache::write_out(int64_t position, const uint8_t* bytes, int64_t count) {
  for (int64_t done = 0; done < count;) {
    const ssize_t n =
        file_pwrite(descriptor_, bytes + done, static_cast<size_t>(count - done), position + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  unsynced_ = true;
  file_length_ = std::max(file_length_, position + count);
  return true;
}

bool PageCache::sync() {
  if (!unsynced_) return true;
  unsynced_ = false;
  return file_sync(descriptor_);
}

bool PageCache::write_through(int64_t position, size_t count) {
  bool ok = true;
  const int64_t first = position / kPageSize;
  const int64_t last = (position + static_cast<int64_t>(count) - 1) / kPageSize;
  if (resident()) {
    ok = write_back_runs(first, last + 1);
  } else if (slots_ != nullptr) {
    for (int64_t page = first; page <= last; ++page) {
      Slot& slot = slots_[static_cast<size_t>(page) % kSlots];
      if (slot.page == page && slot.dirty && !write_back(slot)) ok = false;
    }
  } else {
    return false;
  }
  return sync() && ok;
}

int64_t PageCache::read(int64_t position, void* destination, size_t count) {
  const int64_t available = std::max<int64_t>(0, std::min<int64_t>(count, length_ - position));
  auto* out = static_cast<uint8_t*>(destination);
  for (int64_t done = 0; done < available;) {
    const int64_t at = position + done;
    const uint8_t* page = page_for(at / kPageSize, false);
    if (page == nullptr) return -1;
    const int64_t offset = at % kPageSize;
    const int64_t chunk = std::min(available - done, kPageSize - offset);
    std::memcpy(out + done, page + offset, static_cast<size_t>(chunk));
    done += chunk;
  }
  return available;
}

const uint8_t* PageCache::view(int64_t position, size_t count) const {
  if (!resident() || position < 0 || count == 0 ||
      static_cast<int64_t>(count) > length_ - position) {
    return nullptr;
  }
  const int64_t last = position + static_cast<int64_t>(count) - 1;
  if (last / kRunBytes >= run_count_) return nullptr;
  return image_ + position;
}

bool PageCache::write(int64_t position, const void* source, size_t count) {
  const auto* in = static_cast<const uint8_t*>(source);
  for (int64_t done = 0; done < static_cast<int64_t>(count);) {
    const int64_t at = position + done;
    uint8_t* page = page_for(at / kPageSize, true);
    if (page == nullptr) return false;
    const int64_t offset = at % kPageSize;
    const int64_t chunk = std::min<int64_t>(static_cast<int64_t>(count) - done, kPageSize - offset);
    std::memcpy(page + offset, in + done, static_cast<size_t>(chunk));
    done += chunk;
    length_ = std::max(length_, at + chunk);
  }
  return true;
}

bool PageCache::flush() {
  bool ok = !failed_;
  failed_ = false;
  if (resident()) {
    if (!write_back_runs()) ok = false;
  } else if (slots_ != nullptr) {
    for (size_t i = 0; i < kSlots; ++i) {
      if (slots_[i].dirty && !write_back(slots_[i])) ok = false;
    }
  }
  return sync() && ok;
}

}  // namespace korvex
