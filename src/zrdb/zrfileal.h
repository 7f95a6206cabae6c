// The allocation layer of the record database: a heap of variable-size
// blocks inside a BlockFile, and a cache of the data blocks held in memory.
// The file keeps the name the record database gives this unit, ZRFILEAL
// (zrfileal.cpp, zrfileal_buffer.cpp), so that the unit is found by it.
//
// The file, all integers little-endian:
//
//   offset  size  field
//   0       7     signature: "ZRFILE" and a NUL
//   7       4     end_of_data: where the next fresh block is placed
//   11      4     free_head: the first free extent, 0 when there is none
//   15      4     root: the application's root record, 0 when there is none
//
// From 19 up to end_of_data follow extents, each in use or free; neither
// kind carries a marker. A free extent:
//
//   0       4         size of the extent, at least 8
//   4       4         the next free extent, 0 ending the list
//   8       size - 8  filler, every byte 0xDD
//
// A data block, an extent in use by a DataBuffer (its extent may be up to 7
// bytes larger than length + 3):
//
//   0       1         type: the record type byte
//   1       2         payload length, greater than 0
//   3       length    payload
#ifndef KORVEX_ZRDB_ZRFILEAL_H
#define KORVEX_ZRDB_ZRFILEAL_H

#include <cstdint>

#include "zrdb/blockfile.h"

namespace korvex {

// File header, 19 bytes at offset 0. All integers little-endian.
inline constexpr char kZrSignature[] = "ZRFILE";  // stored with its NUL
inline constexpr int32_t kZrEndOfDataField = 7;
inline constexpr int32_t kZrFreeHeadField = 11;
inline constexpr int32_t kZrRootField = 15;
inline constexpr int32_t kZrHeaderSize = 19;

// The smallest extent: room for a free extent's size and link.
inline constexpr int32_t kZrMinExtent = 8;
// Every byte of a fresh or released extent that nothing else claims.
inline constexpr uint8_t kZrFiller = 0xDD;
// A data block's type byte and 16-bit payload length.
inline constexpr int32_t kZrBlockHeaderSize = 3;

// One extent of the file: position 0 names none.
struct BlockRef {
  int32_t position = 0;
  int32_t size = 0;
};

class AllocFile;

// A data block read in place: its type byte, its payload length and its
// payload's bytes, which need not be followed by a NUL.
struct BlockView {
  uint8_t type = 0;
  uint16_t length = 0;
  const uint8_t* payload = nullptr;
};

// What looking at a block in place found: the block; no such block (what
// get_buffer answers with none); or a block not held in memory as one
// piece, to be read through get_buffer instead.
enum class BlockLook : uint8_t { found, missing, elsewhere };

// One data block held in memory.
//
// Data block in the file (an extent in use):
//
//   offset  size    field
//   0       1       type: the record type byte
//   1       2       payload length, unsigned, greater than 0
//   3       length  payload
//
// The block occupies length + 3 bytes; its extent may be up to 7 bytes
// larger. A buffer is pinned in the cache while its lock count is above
// zero, and so is the payload address the accessors hand out.
//
// The typed accessors check their offsets against the payload length and
// stop the program when a caller steps outside its own record layout.
class DataBuffer {
 public:
  DataBuffer() = default;
  DataBuffer(const DataBuffer&) = delete;
  DataBuffer& operator=(const DataBuffer&) = delete;
  // Stores the buffer first when it was changed.
  virtual ~DataBuffer();

  // Reads the block at `position` of `file`: 0, kZrReadFailed (no such
  // block: a position outside the data, a zero or overlong length, a short
  // read) or kZrNoMemory.
  int load(AllocFile* file, int32_t position);
  // Writes type, length and payload back and clears the dirty flag;
  // kZrWriteFailed when the buffer holds no block.
  int store();
  // store() when changed, else 0.
  int flush();

  void lock();
  void unlock();
  bool islocked() const { return lockcount_ > 0; }
  void mark_dirty() { dirty_ = true; }

  uint8_t type() const { return type_; }
  int32_t position() const { return position_; }
  uint16_t length() const { return datalen_; }
  bool dirty() const { return dirty_; }
  uint16_t lock_count() const { return lockcount_; }
  uint16_t load_stamp() const { return load_stamp_; }
  AllocFile* file() const { return file_; }
  // The payload's `length()` bytes; null before the first load.
  const uint8_t* bytes() const { return data_; }

  // Payload fields, little-endian; every setter marks the buffer dirty.
  int32_t get_long(uint16_t ofs) const;
  void set_long(uint16_t ofs, int32_t value);
  uint16_t get_short(uint16_t ofs) const;
  void set_short(uint16_t ofs, uint16_t value);
  uint8_t get_byte(uint16_t ofs) const;
  void set_byte(uint16_t ofs, uint8_t value);
  // The text at `ofs` inside the payload. A NUL kept past the payload's end
  // terminates it even when the block holds none.
  const char* get_string(uint16_t ofs) const;
  // Copies `s` with its NUL to `ofs`; returns the address of the copy.
  char* set_string(uint16_t ofs, const char* s);

  // Counts loads across the whole process; its value at a buffer's last
  // load is the buffer's stamp. Wraps, so the cache orders its evictions
  // by a count of its own that does not.
  static uint16_t load_counter;

 private:
  int read_block(AllocFile* file, int32_t position);

  uint8_t type_ = 0;
  uint8_t* data_ = nullptr;
  AllocFile* file_ = nullptr;
  int32_t position_ = 0;
  uint16_t datalen_ = 0;
  bool dirty_ = false;
  uint16_t lockcount_ = 0;
  uint16_t load_stamp_ = 0;
};

// A BlockFile holding a heap of blocks and a cache of their DataBuffers.
//
// Header, 19 bytes at offset 0:
//
//   offset  size  field        value in a new file
//   0       7     signature    "ZRFILE" and a NUL
//   7       4     end_of_data  19: where the next fresh extent is carved
//   11      4     free_head    0: first free extent, 0 = none
//   15      4     root         0: the application's root record, 0 = none
//
// From 19 up to end_of_data the file is a sequence of extents, each in use
// or free; nothing marks which. Bytes past end_of_data are ignored.
//
// Free extent:
//
//   offset  size      field
//   0       4         size of the extent, at least 8
//   4       4         next free extent, 0 ends the list
//   8       size - 8  filler, every byte 0xDD
//
// The header fields are read from and written to the file on every use.
// Every position, length and link read from the file is checked before it
// is followed; a damaged file is answered with kZrReadFailed.
class AllocFile : public BlockFile {
 public:
  AllocFile();
  // Destroys every cached buffer (each storing itself first when changed).
  ~AllocFile() override;

  // BlockFile::open, then a new header into an empty file or the header of
  // a non-empty one validated: kZrReadFailed when it is not an index file.
  int open(const char* name, int16_t mode) override;
  // Writes back every changed buffer, then closes the stream.
  int close() override;

  // First fit on the free list, else carved from the end and filled with
  // 0xDD. Write failures surface at the first write into the block.
  int allocate(BlockRef& ref, int32_t size);
  // Gives an extent back: to the end of the data when it ends there, else to
  // the front of the free list. Extents below 8 bytes are lost.
  int release(const BlockRef& ref);

  // Header fields; the readers answer 0 when the read fails.
  int32_t read_root();
  int write_root(int32_t position);
  int32_t read_end_of_data();
  int32_t read_free_head();

  // The buffer of the block at `position`, loaded when not cached; none
  // when it cannot be loaded.
  DataBuffer* get_buffer(int32_t position);
  // The block of `position` as get_buffer would give it, without loading
  // it or allocating: its cached buffer's bytes when it has one (they may
  // be newer than the file's), else the bytes of the file held whole,
  // checked as a load checks them. The view stays valid until the next
  // write to the file or change of the cache.
  BlockLook view_block(int32_t position, BlockView& block) const;
  // The cached buffer of `position` without loading; none when not cached.
  DataBuffer* cached_buffer(int32_t position) const;
  // Destroys an unlocked cached buffer (storing it first when changed).
  void discard_buffer(DataBuffer* data);
  // flush() on every cached buffer in slot order: 0 or the first failure.
  int flush_all();

  // Discards the unlocked buffer loaded longest ago and answers its payload
  // length; 0 when every buffer is locked.
  uint16_t evict_oldest();
  // evict_oldest until `n` payload bytes are released or nothing is left to
  // evict; with n = 0 one buffer at most. Answers the bytes released.
  uint32_t evict_until(uint32_t n);

  uint16_t slot_count() const { return slot_count_; }
  DataBuffer* slot(uint16_t index) const;

 private:
  int write_header();
  int validate_header();
  int read_field(int32_t field, int32_t& value);
  int write_field(int32_t field, int32_t value);
  int allocate_free(BlockRef& ref, int32_t size, int32_t end_of_data);
  int allocate_end(BlockRef& ref, int32_t size, int32_t end_of_data);
  int new_cached_buffer();
  int first_empty_slot() const;
  int oldest_unlocked_slot() const;
  uint64_t age_of(int index) const;
  static uint64_t place_of(int32_t position, int index);
  void note_loaded(int index);
  void forget_loaded(int index);
  bool grow_slots();
  void discard_slot(int index);

  // What the cache searches by, kept beside the slots so that a search reads
  // one small array instead of every cached buffer: the position of the
  // loaded buffer in each slot (0 for none) and which load of this cache
  // brought it in. The buffers' own 16-bit stamps wrap: ordered by them,
  // a buffer loaded after the wrap would count as the oldest of all, and a
  // working set that fits the slots would be evicted at every load.
  struct SlotKey {
    int32_t position = 0;
    uint64_t load = 0;
  };

  DataBuffer** slots_ = nullptr;
  SlotKey* keys_ = nullptr;
  uint16_t slot_count_ = 0;
  uint16_t empty_slots_ = 0;  // slots without a buffer
  // Loads made by this cache, the last one's number. 48 bits of it count
  // in age_of: at ten million loads a second that lasts 890 years.
  uint64_t loads_ = 0;
  // The loaded slots in the order of eviction, oldest first: load and slot
  // in one number (age_of), so that finding the oldest unpinned buffer looks
  // at a few entries instead of every slot.
  uint64_t* ages_ = nullptr;
  // The same slots in the order of their positions (place_of), for lookups.
  uint64_t* places_ = nullptr;
  uint16_t age_count_ = 0;  // entries of ages_ and of places_
};

}  // namespace korvex

#endif  // KORVEX_ZRDB_ZRFILEAL_H
