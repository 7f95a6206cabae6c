// The allocation layer's heap and buffer cache (unit ZRFILEAL, the name the
// record database gives it, which the file keeps).
#include "zrdb/zrfileal.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "util/check.h"
#include "util/endian.h"
#include "zrdb/chain_guard.h"

namespace korvex {

namespace {

constexpr uint16_t kInitialSlots = 50;
// The slot array grows only when every cached buffer is pinned.
constexpr uint16_t kSlotGrowth = 10;
// Offset of the link inside a free extent.
constexpr int32_t kFreeLinkOffset = 4;
// The signature is read with this limit, so a foreign file is never read
// far before it is refused.
constexpr uint16_t kSignatureLimit = 20;

// Keeps a sorted array of `count` values sorted with `value` added.
template <typename T>
void insert_sorted(T* values, uint16_t count, T value) {
  T* at = std::lower_bound(values, values + count, value);
  std::memmove(at + 1, at, static_cast<size_t>(values + count - at) * sizeof(T));
  *at = value;
}

// Takes `value` out of a sorted array of `count` values; false when it is
// not there.
template <typename T>
bool erase_sorted(T* values, uint16_t count, T value) {
  T* at = std::lower_bound(values, values + count, value);
  if (at == values + count || *at != value) return false;
  std::memmove(at, at + 1, static_cast<size_t>(values + count - at - 1) * sizeof(T));
  return true;
}

// A free extent's size and link must lie inside the data.
bool holds_free_header(int32_t position, int32_t end_of_data) {
  return position >= kZrHeaderSize && int64_t{position} + kZrMinExtent <= int64_t{end_of_data};
}

}  // namespace

AllocFile::AllocFile() {
  slots_ = new (std::nothrow) DataBuffer*[kInitialSlots]();
  keys_ = new (std::nothrow) SlotKey[kInitialSlots];
  ages_ = new (std::nothrow) uint64_t[kInitialSlots];
  places_ = new (std::nothrow) uint64_t[kInitialSlots];
  if (slots_ != nullptr && keys_ != nullptr && ages_ != nullptr && places_ != nullptr) {
    slot_count_ = empty_slots_ = kInitialSlots;
  }
}

AllocFile::~AllocFile() {
  for (int i = 0; i < slot_count_; ++i) discard_slot(i);
  delete[] slots_;
  delete[] keys_;
  delete[] ages_;
  delete[] places_;
}

int AllocFile::open(const char* name, int16_t mode) {
  const int opened = BlockFile::open(name, mode);
  if (opened != kZrOk || mode == kZrModeClosed) return opened;
  const int32_t size = length();
  if (size < 0) return size;
  if (size > 0) return validate_header();
  // An empty file opened read-only cannot be given a header, so it is no
  // index file.
  return mode == kZrModeUpdate ? write_header() : kZrReadFailed;
}

int AllocFile::close() {
  if (is_open()) flush_all();
  return BlockFile::close();
}

int AllocFile::write_header() {
  int result = seek(0);
  if (result == kZrOk) result = write_string(kZrSignature);
  if (result == kZrOk) result = write_long(kZrHeaderSize);
  if (result == kZrOk) result = write_long(0);
  if (result == kZrOk) result = write_long(0);
  return result;
}

int AllocFile::validate_header() {
  if (int result = seek(0)) return result;
  char signature[kSignatureLimit];
  if (int result = read_string(signature, kSignatureLimit)) return result;
  if (std::strcmp(signature, kZrSignature) != 0) return kZrReadFailed;
  int32_t end_of_data = 0;
  int32_t field = 0;
  if (int result = read_field(kZrEndOfDataField, end_of_data)) return result;
  if (int result = read_field(kZrFreeHeadField, field)) return result;
  if (int result = read_field(kZrRootField, field)) return result;
  return end_of_data < kZrHeaderSize ? kZrReadFailed : kZrOk;
}

int AllocFile::read_field(int32_t field, int32_t& value) {
  if (int result = seek(field)) return result;
  uint8_t bytes[4];
  if (int result = read(bytes, sizeof bytes)) return result;
  value = static_cast<int32_t>(load_le32(bytes));
  return kZrOk;
}

int AllocFile::write_field(int32_t field, int32_t value) {
  if (int result = seek(field)) return result;
  return write_long(value);
}

int32_t AllocFile::read_root() {
  int32_t value = 0;
  return read_field(kZrRootField, value) == kZrOk ? value : 0;
}

int AllocFile::write_root(int32_t position) { return write_field(kZrRootField, position); }

int32_t AllocFile::read_end_of_data() {
  int32_t value = 0;
  return read_field(kZrEndOfDataField, value) == kZrOk ? value : 0;
}

int32_t AllocFile::read_free_head() {
  int32_t value = 0;
  return read_field(kZrFreeHeadField, value) == kZrOk ? value : 0;
}

int AllocFile::allocate(BlockRef& ref, int32_t size) {
  ref = BlockRef{};
  if (size <= 0) return kZrWriteFailed;
  int32_t end_of_data = 0;
  if (int result = read_field(kZrEndOfDataField, end_of_data)) return result;
  const int found = allocate_free(ref, size, end_of_data);
  if (found != kZrOk || ref.position != 0) return found;
  return allocate_end(ref, size, end_of_data);
}

// First fit: the candidate is split when the rest can stay a free extent
// (the caller gets its tail, so the list is not touched), else taken whole
// when large enough. Leaves `ref` empty when no candidate fits.
int AllocFile::allocate_free(BlockRef& ref, int32_t size, int32_t end_of_data) {
  int32_t link = kZrFreeHeadField;
  ChainGuard guard;
  for (;;) {
    int32_t candidate = 0;
    if (int result = read_field(link, candidate)) return result;
    if (candidate == 0) return kZrOk;
    if (guard.revisits(candidate) || !holds_free_header(candidate, end_of_data)) {
      return kZrReadFailed;
    }
    int32_t candidate_size = 0;
    if (int result = read_field(candidate, candidate_size)) return result;
    if (candidate_size < kZrMinExtent || candidate_size > end_of_data - candidate) {
      return kZrReadFailed;
    }
    if (int64_t{candidate_size} >= int64_t{size} + kZrMinExtent) {
      write_field(candidate, candidate_size - size);
      ref = BlockRef{candidate + candidate_size - size, size};
      return kZrOk;
    }
    int32_t next = 0;
    const int32_t next_link = candidate + kFreeLinkOffset;
    if (int result = read_field(next_link, next)) return result;
    if (candidate_size >= size) {
      write_field(link, next);
      ref = BlockRef{candidate, candidate_size};
      return kZrOk;
    }
    link = next_link;
  }
}

int AllocFile::allocate_end(BlockRef& ref, int32_t size, int32_t end_of_data) {
  if (end_of_data < kZrHeaderSize) return kZrReadFailed;
  if (size < kZrMinExtent) size = kZrMinExtent;
  if (size > INT32_MAX - end_of_data) return kZrWriteFailed;
  write_field(kZrEndOfDataField, end_of_data + size);
  ref = BlockRef{end_of_data, size};
  if (seek(end_of_data) == kZrOk) fill(kZrFiller, size);
  return kZrOk;
}

int AllocFile::release(const BlockRef& ref) {
  if (ref.position == 0 || ref.size < kZrMinExtent) return kZrOk;
  int32_t end_of_data = 0;
  if (int result = read_field(kZrEndOfDataField, end_of_data)) return result;
  if (ref.position < kZrHeaderSize || int64_t{ref.position} + ref.size > int64_t{end_of_data}) {
    return kZrWriteFailed;
  }
  if (ref.position + ref.size == end_of_data) {
    if (seek(ref.position) == kZrOk) fill(kZrFiller, ref.size);
    return write_field(kZrEndOfDataField, ref.position);
  }
  int32_t free_head = 0;
  if (int result = read_field(kZrFreeHeadField, free_head)) return result;
  if (seek(ref.position) == kZrOk) {
    write_long(ref.size);
    write_long(free_head);
    fill(kZrFiller, ref.size - kZrMinExtent);
  }
  return write_field(kZrFreeHeadField, ref.position);
}

DataBuffer* AllocFile::slot(uint16_t index) const {
  return index < slot_count_ ? slots_[index] : nullptr;
}

DataBuffer* AllocFile::cached_buffer(int32_t position) const {
  if (position <= 0) return nullptr;
  const uint64_t first = place_of(position, 0);
  const uint64_t* at = std::lower_bound(places_, places_ + age_count_, first);
  if (at == places_ + age_count_ || *at >> 16 != first >> 16) return nullptr;
  return slots_[*at & 0xFFFF];
}

BlockLook AllocFile::view_block(int32_t position, BlockView& block) const {
  if (position <= 0) return BlockLook::missing;
  if (const DataBuffer* cached = cached_buffer(position)) {
    block = {cached->type(), cached->length(), cached->bytes()};
    return BlockLook::found;
  }
  // The checks of DataBuffer::read_block, on the bytes in place.
  const uint8_t* field = view(kZrEndOfDataField, 4);
  if (field == nullptr)
    return length() < kZrEndOfDataField + 4 ? BlockLook::missing : BlockLook::elsewhere;
  const int64_t end_of_data = static_cast<int32_t>(load_le32(field));
  if (position < kZrHeaderSize || position + int64_t{kZrBlockHeaderSize} > end_of_data) {
    return BlockLook::missing;
  }
  const uint8_t* header = view(position, kZrBlockHeaderSize);
  if (header == nullptr) {
    return position + int64_t{kZrBlockHeaderSize} > length() ? BlockLook::missing
                                                             : BlockLook::elsewhere;
  }
  const uint16_t payload_length = load_le16(header + 1);
  const int64_t end = position + int64_t{kZrBlockHeaderSize} + payload_length;
  if (payload_length == 0 || end > end_of_data) return BlockLook::missing;
  const uint8_t* payload = view(position + kZrBlockHeaderSize, payload_length);
  if (payload == nullptr) return end > length() ? BlockLook::missing : BlockLook::elsewhere;
  block = {header[0], payload_length, payload};
  return BlockLook::found;
}

DataBuffer* AllocFile::get_buffer(int32_t position) {
  if (DataBuffer* hit = cached_buffer(position)) return hit;
  const int index = new_cached_buffer();
  if (index < 0) return nullptr;
  DataBuffer* buffer = slots_[index];
  if (buffer->load(this, position) != kZrOk) {
    discard_buffer(buffer);
    return nullptr;
  }
  keys_[index] = {buffer->position(), ++loads_};
  note_loaded(index);
  return buffer;
}

// A loaded slot's place in the order of eviction: its load, then its slot.
uint64_t AllocFile::age_of(int index) const {
  return keys_[index].load << 16 | static_cast<uint64_t>(index);
}

// A loaded slot's place in the order of positions: its position, then its
// slot, so that the first of equal positions is the lowest slot.
uint64_t AllocFile::place_of(int32_t position, int index) {
  return static_cast<uint64_t>(static_cast<uint32_t>(position)) << 16 |
         static_cast<uint64_t>(index);
}

void AllocFile::note_loaded(int index) {
  insert_sorted(ages_, age_count_, age_of(index));
  insert_sorted(places_, age_count_, place_of(keys_[index].position, index));
  ++age_count_;
}

void AllocFile::forget_loaded(int index) {
  if (keys_[index].position == 0) return;
  if (erase_sorted(ages_, age_count_, age_of(index)) &&
      erase_sorted(places_, age_count_, place_of(keys_[index].position, index))) {
    --age_count_;
  }
}

// The slot of an empty buffer, making room by eviction first and growing the
// slot array only when every cached buffer is pinned; -1 for none.
int AllocFile::new_cached_buffer() {
  for (;;) {
    int empty = first_empty_slot();
    if (empty < 0) {
      const int oldest = oldest_unlocked_slot();
      if (oldest < 0) {
        if (!grow_slots()) return -1;
        continue;
      }
      discard_slot(oldest);
      empty = oldest;  // the only empty slot now
    }
    DataBuffer* buffer = new (std::nothrow) DataBuffer;
    if (buffer != nullptr) {
      slots_[empty] = buffer;
      --empty_slots_;
      return empty;
    }
    if (evict_until(sizeof(DataBuffer)) == 0) return -1;
  }
}

int AllocFile::first_empty_slot() const {
  if (empty_slots_ == 0) return -1;
  for (int i = 0; i < slot_count_; ++i) {
    if (slots_[i] == nullptr) return i;
  }
  return -1;
}

// Loads are counted only at load time, so this is the buffer loaded longest
// ago however often it was used since.
// A buffer not loaded yet is pinned by its load, so only loaded ones count.
int AllocFile::oldest_unlocked_slot() const {
  for (uint16_t k = 0; k < age_count_; ++k) {
    const int index = static_cast<int>(ages_[k] & 0xFFFF);
    if (!slots_[index]->islocked()) return index;
  }
  return -1;
}

bool AllocFile::grow_slots() {
  if (slot_count_ > UINT16_MAX - kSlotGrowth) return false;
  const uint16_t grown_count = slot_count_ + kSlotGrowth;
  DataBuffer** grown = new (std::nothrow) DataBuffer*[grown_count]();
  SlotKey* grown_keys = new (std::nothrow) SlotKey[grown_count];
  uint64_t* grown_ages = new (std::nothrow) uint64_t[grown_count];
  uint64_t* grown_places = new (std::nothrow) uint64_t[grown_count];
  if (grown == nullptr || grown_keys == nullptr || grown_ages == nullptr ||
      grown_places == nullptr) {
    delete[] grown;
    delete[] grown_keys;
    delete[] grown_ages;
    delete[] grown_places;
    return false;
  }
  for (int i = 0; i < slot_count_; ++i) {
    grown[i] = slots_[i];
    grown_keys[i] = keys_[i];
  }
  std::copy(ages_, ages_ + age_count_, grown_ages);
  std::copy(places_, places_ + age_count_, grown_places);
  delete[] slots_;
  delete[] keys_;
  delete[] ages_;
  delete[] places_;
  slots_ = grown;
  keys_ = grown_keys;
  ages_ = grown_ages;
  places_ = grown_places;
  slot_count_ = grown_count;
  empty_slots_ += kSlotGrowth;
  return true;
}

uint16_t AllocFile::evict_oldest() {
  const int oldest = oldest_unlocked_slot();
  if (oldest < 0) return 0;
  const uint16_t released = slots_[oldest]->length();
  discard_slot(oldest);
  return released;
}

uint32_t AllocFile::evict_until(uint32_t n) {
  uint32_t released = 0;
  for (;;) {
    const uint16_t evicted = evict_oldest();
    released += evicted;
    if (evicted == 0 || released >= n) return released;
  }
}

void AllocFile::discard_buffer(DataBuffer* data) {
  if (data == nullptr) return;
  KORVEX_CHECK(!data->islocked(), "ZRFILEAL");
  for (int i = 0; i < slot_count_; ++i) {
    if (slots_[i] == data) {
      discard_slot(i);
      return;
    }
  }
}

void AllocFile::discard_slot(int index) {
  DataBuffer* buffer = slots_[index];
  if (buffer == nullptr) return;
  slots_[index] = nullptr;
  ++empty_slots_;
  forget_loaded(index);
  keys_[index] = {};
  delete buffer;
}

int AllocFile::flush_all() {
  int first_failure = kZrOk;
  for (int i = 0; i < slot_count_; ++i) {
    if (slots_[i] == nullptr) continue;
    const int result = slots_[i]->flush();
    if (first_failure == kZrOk) first_failure = result;
  }
  return first_failure;
}

}  // namespace korvex
