// Data buffers: one cached data block each, with bounded typed access to
// its payload (unit ZRFILEAL, the name the record database gives it, which
// the file keeps).
#include "zrdb/zrfileal.h"

// The bound checks quote strlen unqualified, as their reports show it.
#include <string.h>

#include <cstdlib>

#include "util/check.h"
#include "util/endian.h"

// A payload check whose report names the buffer itself as well: an accessor
// reached through a record that holds no buffer meets an empty one, so the
// payload test stands for both, and the report says so.
#define ZRFILEAL_CHECK_AS(condition, text) \
  ((condition) ? (void)0 : ::korvex::check_failed(text, "ZRFILEAL", __LINE__))

namespace korvex {

uint16_t DataBuffer::load_counter = 0;

DataBuffer::~DataBuffer() {
  if (dirty_) store();
  std::free(data_);
}

int DataBuffer::load(AllocFile* file, int32_t position) {
  if (position <= 0 || file == nullptr) return kZrReadFailed;
  // Pinned while loading, so that evictions made for its payload memory
  // never pick it.
  lock();
  const int result = read_block(file, position);
  unlock();
  return result;
}

int DataBuffer::read_block(AllocFile* file, int32_t position) {
  const int64_t end_of_data = file->read_end_of_data();
  if (position < kZrHeaderSize || position + int64_t{kZrBlockHeaderSize} > end_of_data) {
    return kZrReadFailed;
  }
  uint8_t header[kZrBlockHeaderSize];
  if (file->seek(position) != kZrOk || file->read(header, sizeof header)) {
    return kZrReadFailed;
  }
  const uint16_t length = load_le16(header + 1);
  if (length == 0 || position + kZrBlockHeaderSize + int64_t{length} > end_of_data) {
    return kZrReadFailed;
  }
  // One byte more than the payload holds a NUL that ends every text the
  // payload may hold unterminated.
  bool evicted = false;
  uint8_t* memory;
  while ((memory = static_cast<uint8_t*>(std::realloc(data_, length + 1u))) == nullptr) {
    if (file->evict_until(0) == 0) return kZrNoMemory;
    evicted = true;
  }
  data_ = memory;
  data_[length] = 0;
  datalen_ = length;
  type_ = header[0];
  position_ = 0;
  dirty_ = false;
  // An evicted buffer was stored, which moved the stream.
  if (evicted && file->seek(position + kZrBlockHeaderSize) != kZrOk) {
    return kZrReadFailed;
  }
  if (file->read(data_, length) != kZrOk) return kZrReadFailed;
  file_ = file;
  position_ = position;
  load_stamp_ = ++load_counter;
  return kZrOk;
}

int DataBuffer::store() {
  if (position_ == 0 || file_ == nullptr) return kZrWriteFailed;
  dirty_ = false;
  if (int result = file_->seek(position_)) return result;
  file_->write_byte(type_);
  file_->write_short(datalen_);
  return file_->write(data_, datalen_);
}

int DataBuffer::flush() { return dirty_ ? store() : kZrOk; }

void DataBuffer::lock() {
  ++lockcount_;
  KORVEX_CHECK(lockcount_ != 0, "ZRFILEAL");
}

void DataBuffer::unlock() {
  KORVEX_CHECK(lockcount_ > 0, "ZRFILEAL");
  --lockcount_;
}

int32_t DataBuffer::get_long(uint16_t ofs) const {
  ZRFILEAL_CHECK_AS(data_ != nullptr, "this && data_");
  KORVEX_CHECK(ofs + 4 <= datalen_, "ZRFILEAL");
  return static_cast<int32_t>(load_le32(data_ + ofs));
}

void DataBuffer::set_long(uint16_t ofs, int32_t value) {
  ZRFILEAL_CHECK_AS(data_ != nullptr, "this && data_");
  KORVEX_CHECK(ofs + 4 <= datalen_, "ZRFILEAL");
  store_le32(data_ + ofs, static_cast<uint32_t>(value));
  dirty_ = true;
}

uint16_t DataBuffer::get_short(uint16_t ofs) const {
  ZRFILEAL_CHECK_AS(data_ != nullptr, "this && data_");
  KORVEX_CHECK(ofs + 2 <= datalen_, "ZRFILEAL");
  return load_le16(data_ + ofs);
}

void DataBuffer::set_short(uint16_t ofs, uint16_t value) {
  ZRFILEAL_CHECK_AS(data_ != nullptr, "this && data_");
  KORVEX_CHECK(ofs + 2 <= datalen_, "ZRFILEAL");
  store_le16(data_ + ofs, value);
  dirty_ = true;
}

uint8_t DataBuffer::get_byte(uint16_t ofs) const {
  ZRFILEAL_CHECK_AS(data_ != nullptr, "this && data_");
  KORVEX_CHECK(ofs < datalen_, "ZRFILEAL");
  return data_[ofs];
}

void DataBuffer::set_byte(uint16_t ofs, uint8_t value) {
  ZRFILEAL_CHECK_AS(data_ != nullptr, "this && data_");
  KORVEX_CHECK(ofs < datalen_, "ZRFILEAL");
  data_[ofs] = value;
  dirty_ = true;
}

const char* DataBuffer::get_string(uint16_t ofs) const {
  ZRFILEAL_CHECK_AS(data_ != nullptr, "this && data_");
  KORVEX_CHECK(ofs < datalen_, "ZRFILEAL");
  return reinterpret_cast<const char*>(data_ + ofs);
}

char* DataBuffer::set_string(uint16_t ofs, const char* s) {
  ZRFILEAL_CHECK_AS(data_ != nullptr && s != nullptr, "this && data_ && s");
  // The text is the one the check has always printed, spacing included.
  ZRFILEAL_CHECK_AS(ofs + strlen(s) + 1 <= datalen_, "ofs + strlen(s)+1 <= datalen_");
  char* copy = reinterpret_cast<char*>(data_ + ofs);
  memcpy(copy, s, strlen(s) + 1);
  dirty_ = true;
  return copy;
}

}  // namespace korvex
