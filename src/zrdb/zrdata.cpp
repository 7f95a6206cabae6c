// Records, pages, lists and the hash index (unit ZRDATA, the name the
// record database gives it, which the file keeps).
#include "zrdb/zrdata.h"

#include <algorithm>

#include <climits>
#include <cstring>

#include "util/check.h"
#include "util/endian.h"
#include "zrdb/chain_guard.h"

namespace korvex {

namespace {

// Page payload.
constexpr uint16_t kPageUsedOffset = 0;
constexpr uint16_t kPageLinkOffset = 2;
constexpr uint16_t kPageNextOffset = 6;
// Entries start right after these 10 bytes, so this value and the three offsets before it describe
// stored data: changing one makes existing files unreadable.
constexpr uint16_t kPageHeaderSize = 10;
constexpr uint16_t kPageEntrySize = 4;
// The largest page whose payload fits a block's 16-bit length.
constexpr uint16_t kMaxPageCapacity = (UINT16_MAX - kPageHeaderSize) / kPageEntrySize;

// List payload.
constexpr uint16_t kListCountOffset = 0;
constexpr uint16_t kListFirstPageOffset = 4;
constexpr uint16_t kListPageSlotsOffset = 8;
constexpr uint16_t kListLeafSlotsOffset = 10;
constexpr uint16_t kListLength = 12;
constexpr uint16_t kDefaultPageSlots = 10;
constexpr uint16_t kDefaultLeafSlots = 100;

// Hash index shapes. Small buckets, the common case, stay three small
// blocks: the list record, one directory page of 1 and one leaf of 20.
constexpr int32_t kMinBuckets = 100;
constexpr uint16_t kMaxIndexPageSlots = 256;
constexpr uint16_t kBucketPageSlots = 1;
constexpr uint16_t kBucketLeafSlots = 20;

// Entry 0 lies at offset 10 and entry 3 at 22. The sum fits 16 bits only for indexes below
// kMaxPageCapacity, which is (65535 - 10) / 4 = 16381; the last entry then starts at 65530.
uint16_t entry_offset(uint16_t i) {
  return static_cast<uint16_t>(kPageHeaderSize + i * kPageEntrySize);
}

// Zero is refused as well as too many: element lookup divides by the leaf slots, and the walks
// advance by page slots times leaf slots.
bool fits_page(uint16_t slots) { return slots >= 1 && slots <= kMaxPageCapacity; }

// A page of a list must be a page, have room for the list's shape and use
// no more entries than it holds.
int attach_page(PageRecord& page, AllocFile& file, int32_t position, uint16_t slots) {
  // Position 0 fails inside attach, so a directory entry without a leaf comes out as kZrReadFailed
  // like an unreadable page.
  if (int result = page.attach(file, position)) return result;
  // A larger page than the shape asks for is accepted. A block too short for the page header
  // reports capacity 0 and fails here, because callers pass at least one slot. The detach gives up
  // the lock that attach took.
  if (page.capacity() < slots || page.used() > page.capacity()) {
    page.detach();
    return kZrReadFailed;
  }
  return kZrOk;
}

}  // namespace

// Record ------------------------------------------------------------------

Record::~Record() { detach(); }

uint8_t Record::type() const { return 0; }

uint16_t Record::length() const { return 0; }

int32_t Record::new_block(AllocFile& file, uint8_t type, uint16_t len) {
  KORVEX_CHECK(len > 0, "ZRDATA");
  BlockRef extent;
  // The extent covers the block header as well as the payload, and remove() computes the same sum
  // when it gives the extent back.
  if (file.allocate(extent, len + kZrBlockHeaderSize) != kZrOk) return 0;
  // Only a damaged free list hands out a position whose old block is still
  // cached; dropping it makes the new block be read as written here.
  if (DataBuffer* stale = file.cached_buffer(extent.position)) {
    // A locked buffer is still in use by some record, whose pointer would dangle if the buffer
    // were discarded, so no block is made.
    if (stale->islocked()) return 0;
    file.discard_buffer(stale);
  }
  // The header goes straight to the file and not through a buffer; the block's buffer comes into
  // being only when a record attaches.
  if (file.seek(extent.position) != kZrOk || file.write_byte(type) != kZrOk ||
      file.write_short(len) != kZrOk) {
    return 0;
  }
  return extent.position;
}

int Record::create(AllocFile& file, int32_t /*param*/) {
  // Both calls are virtual, so a derived class must have set whatever its length() depends on
  // before it calls this.
  const int32_t position = new_block(file, type(), length());
  if (position == 0) return kZrWriteFailed;
  const int result = attach(file, position);
  if (result != kZrOk) {
    file.release(BlockRef{position, length() + kZrBlockHeaderSize});
  }
  return result;
}

int Record::attach(AllocFile& file, int32_t position) {
  // The old block is let go first, so a failed attach leaves the record detached and not bound to
  // its former block.
  detach();
  if (position == 0) return kZrReadFailed;
  DataBuffer* buffer = file.get_buffer(position);
  if (buffer == nullptr) return kZrReadFailed;
  // Type 0, the base class, accepts any block. The lock is taken only after this test, so the
  // early returns have nothing to undo.
  if (type() != 0 && buffer->type() != type()) return kZrReadFailed;
  buffer->lock();
  buffer_ = buffer;
  return kZrOk;
}

int Record::write() { return buffer_ != nullptr ? buffer_->store() : kZrWriteFailed; }

void Record::detach() {
  // Detaching twice is harmless, which lets the destructor run after an explicit detach without
  // unlocking a buffer this record no longer holds.
  if (buffer_ == nullptr) return;
  buffer_->unlock();
  buffer_ = nullptr;
}

int Record::flush() { return buffer_ != nullptr ? buffer_->flush() : kZrOk; }

int Record::remove() {
  if (buffer_ == nullptr || buffer_->lock_count() > 1) return kZrOk;
  // Extent, file and buffer are copied first because detach clears buffer_. Then the order
  // matters: the record's own lock goes before the buffer is discarded, and the extent is released
  // last.
  const BlockRef extent{buffer_->position(), buffer_->length() + kZrBlockHeaderSize};
  AllocFile* file = buffer_->file();
  DataBuffer* data = buffer_;
  detach();
  file->discard_buffer(data);
  return file->release(extent);
}

int32_t Record::position() const { return buffer_ != nullptr ? buffer_->position() : 0; }

DataBuffer& Record::payload() const {
  // One static buffer serves all detached records.
  static DataBuffer empty;
  return buffer_ != nullptr ? *buffer_ : empty;
}

// PageRecord --------------------------------------------------------------

uint8_t PageRecord::type() const { return kPageRecordType; }

uint16_t PageRecord::length() const {
  // This uses the capacity chosen for a new page, while capacity() is computed from the attached
  // block. For 20 entries it gives 20 * 4 + 10 = 90 bytes.
  return static_cast<uint16_t>(capacity_ * kPageEntrySize + kPageHeaderSize);
}

int PageRecord::create(AllocFile& file, int32_t param) {
  // The member has to be set before Record::create runs, since that asks length() for the block
  // size.
  capacity_ = static_cast<uint16_t>(param);
  if (capacity_ > kMaxPageCapacity) return kZrWriteFailed;
  if (int result = Record::create(file, param)) return result;
  DataBuffer& page = payload();
  // The allocator does not clear a new payload. Left as they were, old bytes would show up as
  // entries once set() raises the used count past them.
  for (uint16_t i = 0; i < capacity_; ++i) page.set_long(entry_offset(i), 0);
  page.set_short(kPageUsedOffset, 0);
  page.set_long(kPageLinkOffset, 0);
  page.set_long(kPageNextOffset, 0);
  return kZrOk;
}

bool PageRecord::has_header() const {
  return buffer() != nullptr && buffer()->length() >= kPageHeaderSize;
}

uint16_t PageRecord::capacity() const {
  return has_header() ? (buffer()->length() - kPageHeaderSize) / kPageEntrySize : 0;
}

uint16_t PageRecord::used() const {
  return has_header() ? payload().get_short(kPageUsedOffset) : 0;
}

int32_t PageRecord::link() const { return has_header() ? payload().get_long(kPageLinkOffset) : 0; }

int32_t PageRecord::next() const { return has_header() ? payload().get_long(kPageNextOffset) : 0; }

int PageRecord::set_link(int32_t value) {
  if (buffer() == nullptr) return kZrWriteFailed;
  if (!has_header()) return kZrReadFailed;
  payload().set_long(kPageLinkOffset, value);
  return kZrOk;
}

int PageRecord::set_next(int32_t value) {
  if (buffer() == nullptr) return kZrWriteFailed;
  if (!has_header()) return kZrReadFailed;
  payload().set_long(kPageNextOffset, value);
  return kZrOk;
}

int32_t PageRecord::get(uint16_t i) const {
  // The used count is read from the file and may exceed the capacity in a damaged block, so the
  // second test is what keeps the read inside the payload.
  if (i >= used() || i >= capacity()) return 0;
  return payload().get_long(entry_offset(i));
}

int PageRecord::set(uint16_t i, int32_t value) {
  // A detached or too short page has capacity 0, so it is turned away here before its payload is
  // touched.
  if (i >= capacity()) return kZrWriteFailed;
  DataBuffer& page = payload();
  // With 2 entries used, set(5, v) makes the count 6, and entries 2 to 4 become readable with what
  // they hold, 0 on a fresh page.
  if (i >= page.get_short(kPageUsedOffset)) {
    page.set_short(kPageUsedOffset, static_cast<uint16_t>(i + 1));
  }
  page.set_long(entry_offset(i), value);
  return kZrOk;
}

// ListRecord --------------------------------------------------------------

uint8_t ListRecord::type() const { return kListRecordType; }

uint16_t ListRecord::length() const { return kListLength; }

void ListRecord::set_shape(uint16_t page_slots, uint16_t leaf_slots) {
  page_slots_ = page_slots != 0 ? page_slots : kDefaultPageSlots;
  leaf_slots_ = leaf_slots != 0 ? leaf_slots : kDefaultLeafSlots;
}

int ListRecord::create(AllocFile& file, int32_t param) {
  // The shape is tested before anything is allocated, so a bad one costs no block in the file.
  if (!fits_page(page_slots_) || !fits_page(leaf_slots_)) {
    return kZrWriteFailed;
  }
  if (int result = Record::create(file, param)) return result;
  DataBuffer& list = payload();
  list.set_long(kListCountOffset, 0);
  // An empty list owns no pages; the first set() creates the first directory page.
  list.set_long(kListFirstPageOffset, 0);
  list.set_short(kListPageSlotsOffset, page_slots_);
  list.set_short(kListLeafSlotsOffset, leaf_slots_);
  return kZrOk;
}

// The fields are read from the payload on each call and not kept in the record, so two records
// attached to the same block see each other's changes.
int ListRecord::read_shape(Shape& shape) const {
  if (buffer() == nullptr) return kZrWriteFailed;
  if (buffer()->length() < kListLength) return kZrReadFailed;
  const DataBuffer& list = payload();
  shape.count = list.get_long(kListCountOffset);
  shape.first_page = list.get_long(kListFirstPageOffset);
  shape.page_slots = list.get_short(kListPageSlotsOffset);
  shape.leaf_slots = list.get_short(kListLeafSlotsOffset);
  // Elements exist only once their first directory page does.
  if (shape.count < 0 || (shape.count > 0 && shape.first_page == 0) ||
      !fits_page(shape.page_slots) || !fits_page(shape.leaf_slots)) {
    return kZrReadFailed;
  }
  // The span is 64 bits wide so that sums such as base + 2 * span cannot overflow for indexes near
  // INT32_MAX.
  shape.span = int64_t{shape.page_slots} * shape.leaf_slots;
  return kZrOk;
}

int32_t ListRecord::count() const {
  Shape shape;
  return read_shape(shape) == kZrOk ? shape.count : 0;
}

// Walks the directory chain from its start to the page covering element i.
// `grow` appends a directory page where the chain ends too early, and only
// when i falls into that very page: an element further out belongs to a
// count the chain cannot hold, which is damage, not a reason to grow the
// file page by page.
int ListRecord::find_directory(const Shape& shape, int32_t i, bool grow, PageRecord& directory,
                               int64_t& base) const {
  AllocFile& file = *buffer()->file();
  int32_t position = shape.first_page;
  base = 0;
  ChainGuard guard;
  for (;;) {
    // On a chain that loops, the walk would meet the same pages again under ever higher bases and
    // answer a page that does not cover i.
    if (guard.revisits(position)) return kZrReadFailed;
    if (int result = attach_page(directory, file, position, shape.page_slots)) {
      return result;
    }
    // Here base is the index of the first element this page covers. With the default shape the
    // span is 1000, so element 2345 is found on the third page, at base 2000.
    if (i < base + shape.span) return kZrOk;
    int32_t next = directory.next();
    // With base 0 and span 1000, element 1000 gets a new page but element 2000 does not: next then
    // stays 0 and the following round fails with kZrReadFailed.
    if (next == 0 && grow && i < base + 2 * shape.span) {
      PageRecord added;
      // The page is created before it is linked, so a failed create leaves the chain unchanged.
      if (int result = added.create(file, shape.page_slots)) return result;
      directory.set_next(added.position());
      added.set_link(directory.position());
      next = added.position();
    }
    position = next;
    base += shape.span;
  }
}

void ListRecord::visit(int32_t limit, const std::function<bool(int32_t)>& visit) const {
  visit_indexed(limit, [&](int32_t, int32_t value) { return visit(value); });
}

void ListRecord::visit_indexed(int32_t limit,
                               const std::function<bool(int32_t, int32_t)>& visit) const {
  Shape shape;
  if (read_shape(shape) != kZrOk) return;
  // A zero or negative limit makes the loop below run not at all, and so does an empty list, whose
  // first page position is 0.
  const int32_t count = std::min(shape.count, limit);
  AllocFile& file = *buffer()->file();
  PageRecord directory;
  int32_t position = shape.first_page;
  ChainGuard guard;
  for (int64_t base = 0; base < count; base += shape.span) {
    if (guard.revisits(position) ||
        attach_page(directory, file, position, shape.page_slots) != kZrOk) {
      return;  // no later element can be reached either
    }
    for (uint16_t s = 0; s < shape.page_slots; ++s) {
      const int64_t first = base + int64_t{s} * shape.leaf_slots;
      if (first >= count) return;
      PageRecord leaf;
      // A leaf that is missing or unreadable is skipped whole. Indexes come from the slot number,
      // so the elements after the gap keep their right index.
      if (attach_page(leaf, file, directory.get(s), shape.leaf_slots) != kZrOk) continue;
      const int64_t end = std::min<int64_t>(count, first + shape.leaf_slots);
      for (int64_t i = first; i < end; ++i) {
        if (visit(static_cast<int32_t>(i), leaf.get(static_cast<uint16_t>(i - first)))) return;
      }
    }
    position = directory.next();
  }
}

int32_t ListRecord::get(int32_t i) const {
  Shape shape;
  // A result of 0 does not tell a stored 0 from an element that could not be reached.
  if (i < 0 || read_shape(shape) != kZrOk || i >= shape.count) return 0;
  PageRecord directory;
  int64_t base = 0;
  if (find_directory(shape, i, false, directory, base) != kZrOk) return 0;
  // For element 2345 of a 10 by 100 list, base is 2000, so s is 345 / 100 = 3 and the entry within
  // that leaf is 45.
  const auto s = static_cast<uint16_t>((i - base) / shape.leaf_slots);
  PageRecord leaf;
  if (attach_page(leaf, *buffer()->file(), directory.get(s), shape.leaf_slots) != kZrOk) {
    return 0;
  }
  return leaf.get(static_cast<uint16_t>(i - base - s * shape.leaf_slots));
}

int ListRecord::set(int32_t i, int32_t value) {
  Shape shape;
  if (int result = read_shape(shape)) return result;
  // An index equal to the count appends. INT32_MAX is refused because the new count, i + 1, would
  // not fit.
  if (i < 0 || i > shape.count || i == INT32_MAX) return kZrWriteFailed;
  AllocFile& file = *buffer()->file();
  if (shape.first_page == 0) {
    PageRecord first;
    if (int result = first.create(file, shape.page_slots)) return result;
    // The local copy is updated along with the payload, since find_directory starts from the copy.
    shape.first_page = first.position();
    payload().set_long(kListFirstPageOffset, shape.first_page);
  }
  // Every element below the count has its directory page already; only an
  // append may need a new one.
  PageRecord directory;
  int64_t base = 0;
  if (int result = find_directory(shape, i, i == shape.count, directory, base)) {
    return result;
  }
  const auto s = static_cast<uint16_t>((i - base) / shape.leaf_slots);
  int32_t leaf_position = directory.get(s);
  // A leaf can be absent for an element below the count too; it is then made anew, and its other
  // entries read as 0.
  if (leaf_position == 0) {
    PageRecord added;
    if (int result = added.create(file, shape.leaf_slots)) return result;
    if (int result = directory.set(s, added.position())) return result;
    added.set_link(directory.position());
    leaf_position = added.position();
  }
  PageRecord leaf;
  if (int result = attach_page(leaf, file, leaf_position, shape.leaf_slots)) {
    return result;
  }
  const auto entry = static_cast<uint16_t>(i - base - s * shape.leaf_slots);
  if (int result = leaf.set(entry, value)) return result;
  // The count is raised last, so a failed append leaves the list as long as before. Pages already
  // linked by then stay, and the next append uses them.
  if (i >= shape.count) payload().set_long(kListCountOffset, i + 1);
  return kZrOk;
}

// ListView ----------------------------------------------------------------

BlockLook ListView::bind(const AllocFile& file, int32_t position, uint8_t type) {
  file_ = &file;
  // The former block is forgotten before the lookup, so nothing of an earlier bind can answer
  // after a failed one.
  block_ = {};
  const BlockLook look = file.view_block(position, block_);
  if (look == BlockLook::found && block_.type != type) {
    block_ = {};
    return BlockLook::missing;
  }
  if (look != BlockLook::found) block_ = {};
  return look;
}

// These tests mirror ListRecord::read_shape. A rule changed in one must change in the other, or
// view and record would give different answers for the same block.
bool ListView::read_shape(Shape& shape) const {
  if (block_.payload == nullptr || block_.length < kListLength) return false;
  shape.count = static_cast<int32_t>(load_le32(block_.payload + kListCountOffset));
  shape.first_page = static_cast<int32_t>(load_le32(block_.payload + kListFirstPageOffset));
  shape.page_slots = load_le16(block_.payload + kListPageSlotsOffset);
  shape.leaf_slots = load_le16(block_.payload + kListLeafSlotsOffset);
  if (shape.count < 0 || (shape.count > 0 && shape.first_page == 0) ||
      !fits_page(shape.page_slots) || !fits_page(shape.leaf_slots)) {
    return false;
  }
  shape.span = int64_t{shape.page_slots} * shape.leaf_slots;
  return true;
}

int32_t ListView::count() const {
  Shape shape;
  return read_shape(shape) ? shape.count : 0;
}

int32_t ListView::Page::get(uint16_t i) const {
  if (i >= used || i >= capacity) return 0;
  return static_cast<int32_t>(load_le32(block.payload + entry_offset(i)));
}

int32_t ListView::Page::next() const {
  // The length is not tested here, so this may be called only on a page that page() answered as
  // found.
  return static_cast<int32_t>(load_le32(block.payload + kPageNextOffset));
}

// The checks of attach_page: a page, room for the list's shape, no more
// entries used than it holds.
BlockLook ListView::page(int32_t position, uint16_t slots, Page& page) const {
  // A directory entry of 0 names no leaf, so the file is not asked.
  if (position == 0) return BlockLook::missing;
  const BlockLook look = file_->view_block(position, page.block);
  if (look != BlockLook::found) return look;
  if (page.block.type != kPageRecordType || page.block.length < kPageHeaderSize) {
    return BlockLook::missing;
  }
  page.capacity = static_cast<uint16_t>((page.block.length - kPageHeaderSize) / kPageEntrySize);
  page.used = load_le16(page.block.payload + kPageUsedOffset);
  if (page.capacity < slots || page.used > page.capacity) return BlockLook::missing;
  return BlockLook::found;
}

// As ListRecord::find_directory without growing: missing where it fails.
BlockLook ListView::find_directory(const Shape& shape, int32_t i, Page& directory,
                                   int64_t& base) const {
  int32_t position = shape.first_page;
  base = 0;
  ChainGuard guard;
  for (;;) {
    if (guard.revisits(position)) return BlockLook::missing;
    if (BlockLook look = page(position, shape.page_slots, directory); look != BlockLook::found) {
      return look;
    }
    if (i < base + shape.span) return BlockLook::found;
    position = directory.next();
    base += shape.span;
  }
}

BlockLook ListView::get(int32_t i, int32_t& value) const {
  value = 0;
  Shape shape;
  // Found with value 0 stands for an index outside the list or a damaged shape, because
  // ListRecord::get answers 0 there too.
  if (i < 0 || !read_shape(shape) || i >= shape.count) return BlockLook::found;
  Page directory;
  int64_t base = 0;
  if (BlockLook look = find_directory(shape, i, directory, base); look != BlockLook::found) {
    // A missing page is a final answer of 0, as a ListRecord would give. Only elsewhere is passed
    // on, since a ListRecord might still read that block.
    return look == BlockLook::missing ? BlockLook::found : look;
  }
  const auto s = static_cast<uint16_t>((i - base) / shape.leaf_slots);
  Page leaf;
  if (BlockLook look = page(directory.get(s), shape.leaf_slots, leaf); look != BlockLook::found) {
    return look == BlockLook::missing ? BlockLook::found : look;
  }
  value = leaf.get(static_cast<uint16_t>(i - base - s * shape.leaf_slots));
  return BlockLook::found;
}

// HashIndex ---------------------------------------------------------------

uint8_t HashIndex::type() const { return kHashIndexType; }

// At most 256 directory entries, so the index keeps a single directory page
// and every bucket is reached through one leaf.
int HashIndex::create(AllocFile& file, int32_t buckets) {
  if (buckets <= 0) return kZrWriteFailed;
  if (buckets < kMinBuckets) buckets = kMinBuckets;
  const auto page_slots =
      static_cast<uint16_t>(buckets < kMaxIndexPageSlots ? buckets : kMaxIndexPageSlots);
  // The division rounds up so the single directory page covers all buckets: 1000 buckets give 256
  // page slots and (1000 + 255) / 256 = 4 leaf slots, room for 1024.
  const uint32_t leaf_slots = (static_cast<uint32_t>(buckets) + page_slots - 1) / page_slots;
  // This limits an index to 256 * 16381 = 4193536 buckets.
  if (leaf_slots > kMaxPageCapacity) return kZrWriteFailed;
  set_shape(page_slots, static_cast<uint16_t>(leaf_slots));
  // The inherited create asks the virtual type(), so the block is marked as a hash index and not
  // as a plain list.
  if (int result = ListRecord::create(file, buckets)) return result;
  // The results of the appends are not looked at: a failed one does not raise the count, so the
  // comparison below reveals it.
  for (int32_t n = 0; n < buckets; ++n) append(0);
  return count() == buckets ? kZrOk : kZrWriteFailed;
}

int HashIndex::insert(const char* key, int32_t value) {
  if (key == nullptr || *key == '\0') return kZrWriteFailed;
  Shape shape;
  if (int result = read_shape(shape)) return result;
  if (shape.count == 0) return kZrWriteFailed;
  // The bucket depends on the element count, so the count must stay fixed once values are
  // inserted; a further append to the index would send keys to other buckets. bucket_of must
  // compute the same number.
  const auto b = static_cast<int32_t>(key_hash(key) % static_cast<uint32_t>(shape.count));
  AllocFile& file = *buffer()->file();
  ListRecord bucket;
  int32_t bucket_position = get(b);
  if (bucket_position == 0) {
    bucket.set_shape(kBucketPageSlots, kBucketLeafSlots);
    if (int result = bucket.create(file, 0)) return result;
    bucket_position = bucket.position();
    if (int result = set(b, bucket_position)) return result;
  }
  // A bucket made just above is attached here again, which is harmless as attach first gives up
  // the lock already held.
  if (int result = bucket.attach(file, bucket_position)) {
    // An unreadable bucket list is dropped from the index.
    set(b, 0);
    // The value is not inserted, but the slot now reads as empty, so the next insert into this
    // bucket starts a new list.
    return result;
  }
  // With the 1 by 20 shape, the twenty-first value adds a second directory page and a second leaf.
  return bucket.append(value);
}

int32_t HashIndex::bucket_of(const char* key) const {
  if (key == nullptr || *key == '\0') return 0;
  const int32_t buckets = count();
  if (buckets == 0) return 0;
  // The caller gets the whole bucket, which may also hold values of other keys with the same
  // remainder.
  return get(static_cast<int32_t>(key_hash(key) % static_cast<uint32_t>(buckets)));
}

uint32_t HashIndex::key_hash(const char* bytes, size_t n) {
  if (bytes == nullptr) return 0;
  // An empty text still has length 0 after this and hashes to 0.
  if (n == 0) n = std::strlen(bytes);
  uint32_t h = 0;
  for (size_t k = 0; k < n; ++k) {
    // The cast matters where char is signed: a byte of 0x80 or more would be sign-extended and
    // flip the upper 24 bits, giving another bucket than on a platform with unsigned char.
    h ^= static_cast<uint8_t>(bytes[k]);
    // The top bit comes back in at the bottom. For "AB", 0x41 becomes 0x82, then 0x82 ^ 0x42 =
    // 0xC0 becomes 0x180, which is 384 and falls into bucket 84 of 100.
    h = (h << 1) | (h >> 31);
  }
  return h;
}

}  // namespace korvex
