#include "zrdb/pagecache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "zrdb/fileio.h"

namespace korvex {

bool PageCache::attach(int descriptor) {
  struct stat info;
  if (fstat(descriptor, &info) != 0) return false;
  if (slots_ == nullptr) slots_.reset(new (std::nothrow) Slot[kSlots]);
  if (slots_ == nullptr) return false;
  descriptor_ = descriptor;
  length_ = file_length_ = info.st_size;
  failed_ = false;
  unsynced_ = false;
  return true;
}

void PageCache::detach() {
  if (slots_ != nullptr) {
    for (size_t i = 0; i < kSlots; ++i) {
      slots_[i].page = -1;
      slots_[i].dirty = false;
    }
  }
  descriptor_ = -1;
  length_ = file_length_ = 0;
}

// The slot holding `page`, loading it (and writing back the page it held
// before) when needed; null when the page cannot be read or has no memory.
PageCache::Slot* PageCache::page_for(int64_t page) {
  Slot& slot = slots_[static_cast<size_t>(page) % kSlots];
  if (slot.page == page) return &slot;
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
  return &slot;
}

bool PageCache::write_back(Slot& slot) {
  const int64_t start = slot.page * kPageSize;
  const int64_t end = std::min(start + kPageSize, length_);
  for (int64_t done = 0; start + done < end;) {
    const ssize_t n = file_pwrite(descriptor_, slot.bytes.get() + done,
                                  static_cast<size_t>(end - start - done), start + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  slot.dirty = false;
  unsynced_ = true;
  file_length_ = std::max(file_length_, end);
  return true;
}

bool PageCache::sync() {
  if (!unsynced_) return true;
  unsynced_ = false;
  return file_sync(descriptor_);
}

bool PageCache::write_through(int64_t position, size_t count) {
  if (slots_ == nullptr) return false;
  bool ok = true;
  const int64_t last = (position + static_cast<int64_t>(count) - 1) / kPageSize;
  for (int64_t page = position / kPageSize; page <= last; ++page) {
    Slot& slot = slots_[static_cast<size_t>(page) % kSlots];
    if (slot.page == page && slot.dirty && !write_back(slot)) ok = false;
  }
  return sync() && ok;
}

int64_t PageCache::read(int64_t position, void* destination, size_t count) {
  const int64_t available = std::max<int64_t>(0, std::min<int64_t>(count, length_ - position));
  auto* out = static_cast<uint8_t*>(destination);
  for (int64_t done = 0; done < available;) {
    const int64_t at = position + done;
    const Slot* slot = page_for(at / kPageSize);
    if (slot == nullptr) return -1;
    const int64_t offset = at % kPageSize;
    const int64_t chunk = std::min(available - done, kPageSize - offset);
    std::memcpy(out + done, slot->bytes.get() + offset, static_cast<size_t>(chunk));
    done += chunk;
  }
  return available;
}

bool PageCache::write(int64_t position, const void* source, size_t count) {
  const auto* in = static_cast<const uint8_t*>(source);
  for (int64_t done = 0; done < static_cast<int64_t>(count);) {
    const int64_t at = position + done;
    Slot* slot = page_for(at / kPageSize);
    if (slot == nullptr) return false;
    const int64_t offset = at % kPageSize;
    const int64_t chunk = std::min<int64_t>(static_cast<int64_t>(count) - done, kPageSize - offset);
    std::memcpy(slot->bytes.get() + offset, in + done, static_cast<size_t>(chunk));
    slot->dirty = true;
    done += chunk;
    length_ = std::max(length_, at + chunk);
  }
  return true;
}

bool PageCache::flush() {
  bool ok = !failed_;
  failed_ = false;
  if (slots_ == nullptr) return ok;
  for (size_t i = 0; i < kSlots; ++i) {
    if (slots_[i].dirty && !write_back(slots_[i])) ok = false;
  }
  return sync() && ok;
}

}  // namespace korvex
