// Records of the record database: typed views of single data blocks, and
// the one index structure built from them (pages, lists, a hash index).
// The file keeps the name the record database gives this unit, ZRDATA, so
// that the unit is found by it.
#ifndef KORVEX_ZRDB_ZRDATA_H
#define KORVEX_ZRDB_ZRDATA_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "zrdb/chain_guard.h"
#include "zrdb/zrfileal.h"

namespace korvex {

// Record type bytes of the database's own records.
inline constexpr uint8_t kPageRecordType = 1;
inline constexpr uint8_t kListRecordType = 2;
inline constexpr uint8_t kHashIndexType = 3;

// A typed view of one data block. While attached the record holds one lock
// on the block's DataBuffer, which pins the buffer and the payload address
// its accessors hand out. Changes live in the cached buffer until it is
// stored (write, flush, eviction after detaching, the file's close).
class Record {
 public:
  Record() = default;
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  virtual ~Record();

  // The type byte and payload length of new blocks; 0 for the base class,
  // which has no blocks of its own.
  virtual uint8_t type() const;
  virtual uint16_t length() const;
  // Makes a new block of type() and length() and attaches to it; the new
  // extent is released again when the attach fails. `param` belongs to the
  // derived class.
  virtual int create(AllocFile& file, int32_t param);
  // Binds to the block at `position`: kZrReadFailed when it cannot be
  // loaded or, for a record with a type, holds another type.
  virtual int attach(AllocFile& file, int32_t position);
  // Stores the attached buffer unconditionally; kZrWriteFailed detached.
  virtual int write();
  // Unpins the buffer; it stays cached, and dirty when changed.
  virtual void detach();
  // Stores the attached buffer when changed; 0 detached.
  virtual int flush();
  // Releases the block, unless another record is attached to it too (then
  // 0 and nothing happens).
  virtual int remove();

  // The attached block's position; 0 when detached.
  int32_t position() const;
  DataBuffer* buffer() const { return buffer_; }
  // The attached buffer for the typed accessors. A detached record answers
  // an empty buffer, on which every accessor fails its check.
  DataBuffer& payload() const;

  // Allocates an extent of len + 3 bytes and writes the block's type and
  // length at its start; the payload is left as the allocator delivered it.
  // Answers the position, or 0 when no block could be made.
  static int32_t new_block(AllocFile& file, uint8_t type, uint16_t len);

 private:
  DataBuffer* buffer_ = nullptr;
};

// A fixed-capacity array of 32-bit values with a used count and two links.
//
// Payload, little-endian:
//
//   offset  size          field
//   0       2             used: entries in use, unsigned
//   2       4             link: for a directory page the previous directory
//                         page, for a leaf page its directory page; 0 = none
//   6       4             next: for a directory page the next one; 0 = none
//   10      4 x capacity  entries, signed
//
// The capacity of an attached page follows from its block:
// (length - 10) / 4.
class PageRecord : public Record {
 public:
  uint8_t type() const override;
  uint16_t length() const override;
  // A page of the capacity in the low 16 bits of `param`, every field and
  // entry 0. A capacity whose page would not fit one block gives
  // kZrWriteFailed.
  int create(AllocFile& file, int32_t param) override;

  // Entry i when i < used, else 0.
  int32_t get(uint16_t i) const;
  // Stores entry i, raising used to i + 1 when needed (entries between keep
  // their values); kZrWriteFailed when i is beyond the capacity.
  int set(uint16_t i, int32_t value);

  // The fields of the attached page; 0 when detached or when the block is
  // too short to be a page.
  uint16_t capacity() const;
  uint16_t used() const;
  int32_t link() const;
  int32_t next() const;
  // kZrWriteFailed when detached, kZrReadFailed when the block is too short
  // to be a page.
  int set_link(int32_t value);
  int set_next(int32_t value);

 private:
  bool has_header() const;

  uint16_t capacity_ = 0;
};

// A growable list of 32-bit values indexed from 0: a chain of directory
// pages over leaf pages.
//
// Payload, 12 bytes, little-endian:
//
//   offset  size  field
//   0       4     count: number of elements, signed
//   4       4     first_page: the first directory page; 0 = none yet
//   8       2     page_slots: entries per directory page
//   10      2     leaf_slots: entries per leaf page
//
// With S = page_slots x leaf_slots, directory page k of the chain (k = 0 at
// first_page, then following `next`) covers elements k*S to (k+1)*S - 1;
// its entry s names the leaf page holding elements k*S + s*leaf_slots
// onward (0 while that leaf does not exist). The stored shape governs every
// access; the shape in memory only chooses it at creation. A stored shape
// that cannot be right makes the list read as empty and refuse changes with
// kZrReadFailed.
class ListRecord : public Record {
 public:
  uint8_t type() const override;
  uint16_t length() const override;
  // An empty list of the shape chosen by set_shape; `param` is ignored.
  int create(AllocFile& file, int32_t param) override;

  // The shape for the next create; 0 selects the default (10, 100).
  void set_shape(uint16_t page_slots, uint16_t leaf_slots);

  // The element count; 0 when detached or damaged.
  int32_t count() const;
  // Element i; 0 when i is outside the list or a page on the way is
  // missing or unreadable.
  int32_t get(int32_t i) const;
  // Hands the elements to `visit` in index order until it returns true,
  // walking each page once: what get(0), get(1), ... would give, elements
  // that cannot be read passed over. At most `limit` elements are looked at.
  void visit(int32_t limit, const std::function<bool(int32_t)>& visit) const;
  // The same, each element handed with its index.
  void visit_indexed(int32_t limit, const std::function<bool(int32_t, int32_t)>& visit) const;
  // Stores element i, creating the pages on the way; i = count() appends.
  // kZrWriteFailed when i < 0 or i > count().
  int set(int32_t i, int32_t value);
  int append(int32_t value) { return set(count(), value); }

 protected:
  // The stored fields, checked: kZrWriteFailed detached, kZrReadFailed
  // when the block is too short or the shape cannot be right.
  struct Shape {
    int32_t count = 0;
    int32_t first_page = 0;
    uint16_t page_slots = 0;
    uint16_t leaf_slots = 0;
    int64_t span = 0;  // elements covered by one directory page
  };
  int read_shape(Shape& shape) const;

 private:
  int find_directory(const Shape& shape, int32_t i, bool grow, PageRecord& directory,
                     int64_t& base) const;

  uint16_t page_slots_ = 10;
  uint16_t leaf_slots_ = 100;
};

// A list read in place (AllocFile::view_block): what a ListRecord attached
// to the same block answers, read with every check it makes, but without
// loading a block into the buffer cache and without allocating. A read
// answers BlockLook::elsewhere when a block it needs is not held in memory
// as one piece: the caller then asks a ListRecord, which reads it.
class ListView {
 public:
  // Binds to the list at `position`; missing where a ListRecord would not
  // attach (a HashIndex: `type` kHashIndexType). The view is good until
  // the file is written or its buffer cache changes.
  BlockLook bind(const AllocFile& file, int32_t position, uint8_t type = kListRecordType);
  // As ListRecord::count.
  int32_t count() const;
  // Element i, as ListRecord::get answers it, in `value`.
  BlockLook get(int32_t i, int32_t& value) const;
  // As ListRecord::visit_indexed: `visit(i, value)` returns true to stop.
  // On elsewhere some elements may have been visited already.
  template <typename Visit>
  BlockLook visit_indexed(int32_t limit, Visit&& visit) const;

 private:
  struct Shape {
    int32_t count = 0;
    int32_t first_page = 0;
    uint16_t page_slots = 0;
    uint16_t leaf_slots = 0;
    int64_t span = 0;
  };
  // A page of the list, checked as a list checks its pages.
  struct Page {
    BlockView block;
    uint16_t capacity = 0;
    uint16_t used = 0;
    int32_t get(uint16_t i) const;
    int32_t next() const;
  };
  bool read_shape(Shape& shape) const;
  BlockLook page(int32_t position, uint16_t slots, Page& page) const;
  BlockLook find_directory(const Shape& shape, int32_t i, Page& directory, int64_t& base) const;

  const AllocFile* file_ = nullptr;
  BlockView block_;
};

template <typename Visit>
BlockLook ListView::visit_indexed(int32_t limit, Visit&& visit) const {
  Shape shape;
  if (!read_shape(shape)) return BlockLook::found;
  const int32_t count = std::min(shape.count, limit);
  Page directory;
  int32_t position = shape.first_page;
  ChainGuard guard;
  for (int64_t base = 0; base < count; base += shape.span) {
    if (guard.revisits(position)) return BlockLook::found;
    const BlockLook directory_look = page(position, shape.page_slots, directory);
    if (directory_look != BlockLook::found)
      return directory_look == BlockLook::missing ? BlockLook::found : directory_look;
    for (uint16_t s = 0; s < shape.page_slots; ++s) {
      const int64_t first = base + int64_t{s} * shape.leaf_slots;
      if (first >= count) return BlockLook::found;
      Page leaf;
      const BlockLook leaf_look = page(directory.get(s), shape.leaf_slots, leaf);
      if (leaf_look == BlockLook::elsewhere) return leaf_look;
      if (leaf_look == BlockLook::missing) continue;
      const int64_t end = std::min<int64_t>(count, first + shape.leaf_slots);
      for (int64_t i = first; i < end; ++i) {
        if (visit(static_cast<int32_t>(i), leaf.get(static_cast<uint16_t>(i - first)))) {
          return BlockLook::found;
        }
      }
    }
    position = directory.next();
  }
  return BlockLook::found;
}

// A hash index from text keys to 32-bit values (positions of application
// records): a ListRecord of bucket-list positions, 0 for an empty bucket;
// its count is the number of buckets. Each bucket is a ListRecord of shape
// 1 x 20 holding the values inserted under its keys, in insertion order.
// Keys are not stored: telling keys of one bucket apart is the
// application's task.
class HashIndex : public ListRecord {
 public:
  uint8_t type() const override;
  // An index of `buckets` buckets (at least 100), every bucket empty.
  int create(AllocFile& file, int32_t buckets) override;

  // Adds `value` to the bucket list of `key`; a key may be inserted any
  // number of times.
  int insert(const char* key, int32_t value);
  // The position of the key's bucket list; 0 when the key is missing or
  // empty, the index has no buckets, or the bucket is empty.
  int32_t bucket_of(const char* key) const;

  // Rotate-and-xor over the bytes: h ^= b, then h rotated left by one bit.
  // n = 0 hashes the NUL-terminated text without its NUL.
  static uint32_t key_hash(const char* bytes, size_t n = 0);
};

}  // namespace korvex

#endif  // KORVEX_ZRDB_ZRDATA_H
