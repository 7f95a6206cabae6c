// The buffer cache and the data buffers: loading, eviction oldest-loaded
// first across any number of loads, growth when everything is pinned, and
// the bounded accessors.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "zrdb/zrfileal.h"
#include "zrdb_test_files.h"

namespace korvex {
namespace {

using testing::Bytes;
using testing::IndexImage;
using testing::le32_at;
using testing::read_file;
using testing::write_file;

// Fixture for the cache tests: each test starts with an index file holding only its header, adds
// blocks straight through the file, then asks for them as buffers. Blocks are added without
// passing through the cache, so the first get_buffer for a position is a real load. What reached
// the disk is checked by closing file_ and reading name_ back as raw bytes. The load counter is
// shared by the whole process, so it is set anew for each test.
class BufferCacheTest : public testing::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    name_ = path("cache.idx");
    write_file(name_, IndexImage().bytes());
    ASSERT_EQ(file_.open(name_.c_str(), kZrModeUpdate), kZrOk);
    // Ages are compared as unsigned stamps; start far from the wrap.
    DataBuffer::load_counter = 0;
  }

  // A data block of `len` payload bytes, each holding `fill`.
  int32_t add_block(uint8_t type, uint16_t len, uint8_t fill = 0) {
    // The checks in this helper are EXPECT, because ASSERT needs a function returning void. On
    // disk a block is its type byte, a two-byte length and then the payload, so payload offset n
    // lies at position + 3 + n.
    BlockRef ref;
    EXPECT_EQ(file_.allocate(ref, len + kZrBlockHeaderSize), kZrOk);
    file_.seek(ref.position);
    file_.write_byte(type);
    file_.write_short(len);
    file_.fill(fill, len);
    return ref.position;
  }

  std::vector<int32_t> add_blocks(int n) {
    std::vector<int32_t> positions;
    for (int i = 0; i < n; ++i) positions.push_back(add_block(7, 4));
    return positions;
  }

  // slot_count() tells how many slots there are, not how many are in use; a slot without a buffer
  // answers null and is not counted.
  int cached_count() const {
    int n = 0;
    for (uint16_t i = 0; i < file_.slot_count(); ++i) n += file_.slot(i) != nullptr;
    return n;
  }

  std::string name_;
  AllocFile file_;
};

TEST_F(BufferCacheTest, LoadsTheBlock) {
  const int32_t position = add_block(0x90, 6, 0x41);
  DataBuffer* buffer = file_.get_buffer(position);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->type(), 0x90);
  EXPECT_EQ(buffer->length(), 6);
  EXPECT_EQ(buffer->position(), position);
  EXPECT_EQ(buffer->file(), &file_);
  EXPECT_FALSE(buffer->dirty());
  EXPECT_FALSE(buffer->islocked());
  // The payload is six bytes of 0x41, 'A', so four remain from offset 2 on.
  EXPECT_STREQ(buffer->get_string(2), "AAAA") << "a text without NUL ends at the payload's end";
  EXPECT_EQ(file_.get_buffer(position), buffer) << "the same position gives the same buffer";
  EXPECT_EQ(cached_count(), 1);
}

TEST_F(BufferCacheTest, FailedLoadsLeaveNoBuffer) {
  const int32_t position = add_block(1, 4);
  EXPECT_EQ(file_.get_buffer(0), nullptr);
  EXPECT_EQ(file_.get_buffer(-5), nullptr);
  // Taken as a header, the bytes from position + 1 on (4, 0, 0) would read as type 4 with length
  // 0, and the load must still fail.
  EXPECT_EQ(file_.get_buffer(position + 1), nullptr) << "inside a block";
  EXPECT_EQ(file_.get_buffer(file_.read_end_of_data()), nullptr);
  EXPECT_EQ(cached_count(), 0);
}

// Blocks 0 to 49 fill the slots in index order, so the expected victims can be named by index: 0
// first, then 2 and 3, because 1 is pinned by then.
TEST_F(BufferCacheTest, EvictsOldestLoadedFirstAndReusesItsSlot) {
  const std::vector<int32_t> blocks = add_blocks(53);
  std::vector<DataBuffer*> buffers;
  for (int i = 0; i < 50; ++i) buffers.push_back(file_.get_buffer(blocks[i]));
  ASSERT_EQ(cached_count(), 50);
  ASSERT_EQ(file_.slot(0), buffers[0]);

  // Using the oldest again does not make it younger.
  ASSERT_EQ(file_.get_buffer(blocks[0]), buffers[0]);
  // Changing the payload makes the eviction below responsible for storing it; the last check finds
  // this value on disk.
  buffers[0]->set_long(0, 0x11223344);

  DataBuffer* fifty_first = file_.get_buffer(blocks[50]);
  ASSERT_NE(fifty_first, nullptr);
  EXPECT_EQ(file_.slot_count(), 50);
  EXPECT_EQ(file_.slot(0), fifty_first) << "the evicted buffer's slot";
  EXPECT_EQ(file_.cached_buffer(blocks[0]), nullptr);

  // A pinned buffer is passed over.
  file_.cached_buffer(blocks[1])->lock();
  file_.get_buffer(blocks[51]);
  EXPECT_NE(file_.cached_buffer(blocks[1]), nullptr);
  EXPECT_EQ(file_.cached_buffer(blocks[2]), nullptr);
  file_.get_buffer(blocks[52]);
  EXPECT_EQ(file_.cached_buffer(blocks[3]), nullptr);
  file_.cached_buffer(blocks[1])->unlock();

  // Not cached any more, so closing cannot have written it.
  file_.close();
  EXPECT_EQ(le32_at(read_file(name_), blocks[0] + 3), 0x11223344)
      << "the changed buffer was stored before it went";
}

TEST_F(BufferCacheTest, GrowsByTenOnlyWhenEverythingIsPinned) {
  const std::vector<int32_t> blocks = add_blocks(61);
  for (int i = 0; i < 50; ++i) file_.get_buffer(blocks[i])->lock();
  // All 50 slots hold pinned buffers, so this load has nothing to evict and the slots grow to 60,
  // the new buffer taking the first added one.
  DataBuffer* extra = file_.get_buffer(blocks[50]);
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(file_.slot_count(), 60);
  EXPECT_EQ(file_.slot(50), extra);
  EXPECT_EQ(cached_count(), 51) << "nothing was evicted";
  // Ten loads meet nine empty slots, 51 to 59. The tenth has to evict, and blocks[50] is the
  // oldest buffer without a pin.
  for (int i = 51; i < 61; ++i) file_.get_buffer(blocks[i]);
  EXPECT_EQ(file_.slot_count(), 60) << "unpinned buffers make room first";
  EXPECT_EQ(file_.cached_buffer(blocks[50]), nullptr);
  for (int i = 0; i < 50; ++i) file_.cached_buffer(blocks[i])->unlock();
}

// The answer is the sum of the payload lengths evicted, oldest first, stopping once the wanted
// amount is reached. For 25, b gives only 20, so c goes too and the answer is 50. With the cache
// empty both calls answer 0.
TEST_F(BufferCacheTest, EvictUntil) {
  const int32_t a = add_block(1, 10);
  const int32_t b = add_block(1, 20);
  const int32_t c = add_block(1, 30);
  for (int32_t position : {a, b, c}) file_.get_buffer(position);
  EXPECT_EQ(file_.evict_until(0), 10u) << "one buffer at most";
  EXPECT_EQ(file_.evict_until(25), 50u);
  EXPECT_EQ(file_.evict_until(1), 0u);
  EXPECT_EQ(file_.evict_oldest(), 0);
}

TEST_F(BufferCacheTest, DiscardStoresAChangedBuffer) {
  const int32_t position = add_block(1, 4);
  DataBuffer* buffer = file_.get_buffer(position);
  buffer->set_short(2, 0xABCD);
  EXPECT_TRUE(buffer->dirty());
  file_.discard_buffer(buffer);
  EXPECT_EQ(file_.cached_buffer(position), nullptr);
  file_.close();
  // Three header bytes plus payload offset 2 make position + 5.
  EXPECT_EQ(testing::le16_at(read_file(name_), position + 5), 0xABCD);
}

TEST_F(BufferCacheTest, TypedAccessAndWriteBack) {
  const int32_t position = add_block(5, 12);
  DataBuffer* buffer = file_.get_buffer(position);
  buffer->set_long(0, -3);
  buffer->set_short(4, 0x8001);
  buffer->set_byte(6, 0xFE);
  // Both sides are char pointers, so this compares addresses: set_string answers the place inside
  // the payload where the text was stored.
  EXPECT_EQ(buffer->set_string(7, "abcd"), buffer->get_string(7));
  EXPECT_EQ(buffer->get_long(0), -3);
  EXPECT_EQ(buffer->get_short(4), 0x8001);
  EXPECT_EQ(buffer->get_byte(6), 0xFE);
  EXPECT_STREQ(buffer->get_string(7), "abcd");
  ASSERT_EQ(buffer->flush(), kZrOk);
  EXPECT_FALSE(buffer->dirty());
  EXPECT_EQ(buffer->flush(), kZrOk);
  file_.close();
  const Bytes bytes = read_file(name_);
  // Type 5, length 12 in little-endian order, then -3 as four bytes, 0x8001 as two, 0xFE, and
  // "abcd" with its NUL in offsets 7 to 11, which fills the payload exactly.
  const Bytes kBlock = {5, 12, 0, 0xFD, 0xFF, 0xFF, 0xFF, 0x01, 0x80, 0xFE, 'a', 'b', 'c', 'd', 0};
  EXPECT_EQ(Bytes(bytes.begin() + position, bytes.begin() + position + 15), kBlock);
}

TEST_F(BufferCacheTest, SetStringFitsUpToTheEnd) {
  DataBuffer* buffer = file_.get_buffer(add_block(1, 80));
  EXPECT_STREQ(buffer->set_string(72, "1234567"), "1234567")
      << "seven characters and the NUL end at 80";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Eight characters and the NUL would end at 72 + 9 = 81, one past the payload. The message is a
  // regular expression, hence the escaped plus signs and parentheses.
  EXPECT_DEATH(buffer->set_string(72, "12345678"),
               "Assertion failed: ofs \\+ strlen\\(s\\)\\+1 <= datalen_, "
               "file ZRFILEAL, line [0-9]+");
}

TEST_F(BufferCacheTest, InternalChecksNameTheirCondition) {
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* message;
  };
  DataBuffer* buffer = file_.get_buffer(add_block(1, 8));
  static DataBuffer empty;
  // Each case runs in a child process, so what it does to the buffer never reaches the parent: the
  // pin taken by the first case is gone when the second needs an unpinned buffer. Reading four
  // bytes at offset 5 needs 9 of the 8 payload bytes.
  const Case kCases[] = {
      {"discarding a pinned buffer",
       [&] {
         buffer->lock();
         file_.discard_buffer(buffer);
       },
       "Assertion failed: !data->islocked\\(\\), file ZRFILEAL"},
      {"unlocking an unpinned buffer", [&] { buffer->unlock(); },
       "Assertion failed: lockcount_ > 0, file ZRFILEAL"},
      {"reading past the payload", [&] { buffer->get_long(5); },
       "Assertion failed: ofs \\+ 4 <= datalen_, file ZRFILEAL"},
      {"a buffer without payload", [&] { empty.get_short(0); },
       "Assertion failed: this && data_, file ZRFILEAL"},
      {"no text", [&] { buffer->set_string(0, nullptr); },
       "Assertion failed: this && data_ && s, file ZRFILEAL"},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_DEATH(c.run(), c.message);
  }
}

// A buffer that was never loaded has no block to store to, and a load needs both a file and a
// usable position; these fail with a code instead of an assertion.
TEST_F(BufferCacheTest, StoreNeedsABlock) {
  DataBuffer empty;
  EXPECT_EQ(empty.store(), kZrWriteFailed);
  EXPECT_EQ(empty.load(nullptr, 19), kZrReadFailed);
  EXPECT_EQ(empty.load(&file_, 0), kZrReadFailed);
}

}  // namespace
}  // namespace korvex

namespace korvex {
namespace {

// The cache as its callers see it, across any number of loads and across
// the wrap of the process-wide load counter: the buffer evicted is the
// unpinned one loaded longest ago (however often it was used since), a
// pinned buffer is never evicted, and a working set that fits the slots
// stays cached. Which buffer was loaded when is told from the outside, by
// the counter moving.
struct LoadStart {
  const char* what;
  uint16_t counter;
};
// The counter has 16 bits and wraps at 65536. 65486 is 50 short of that, as many as there are
// slots to fill, and 65400 is 136 short.
constexpr LoadStart kLoadStarts[] = {
    {"far from the wrap", 0},
    {"wrapping as the slots fill", 65486},
    {"wrapping on the way", 65400},
};

TEST_F(BufferCacheTest, AWorkingSetThatFitsStaysCached) {
  const std::vector<int32_t> blocks = add_blocks(90);
  for (const LoadStart& start : kLoadStarts) {
    SCOPED_TRACE(start.what);
    DataBuffer::load_counter = start.counter;
    // The slots full of blocks loaded before the working set.
    for (int i = 50; i < 90; ++i) ASSERT_NE(file_.get_buffer(blocks[i]), nullptr);
    // With the 40 blocks above these ten fill all 50 slots. They are younger, so the first round
    // below evicts the 40 and leaves these cached beside the working set.
    for (int i = 0; i < 10; ++i) ASSERT_NE(file_.get_buffer(blocks[i]), nullptr);
    int hits = 0;
    for (int round = 0; round < 100; ++round) {
      for (int i = 10; i < 50; ++i) {
        const uint16_t before = DataBuffer::load_counter;
        ASSERT_NE(file_.get_buffer(blocks[i]), nullptr);
        hits += DataBuffer::load_counter == before;
      }
    }
    // Of 100 * 40 = 4000 requests only the 40 of the first round load anything; a miss in a later
    // round would lower the count.
    EXPECT_EQ(hits, 3960) << "40 blocks in 50 slots are loaded once each";
    // Empties the cache, so the next start value begins with no buffers stamped under the previous
    // one.
    while (file_.evict_oldest() != 0) {
    }
  }
}

TEST_F(BufferCacheTest, EvictsTheUnpinnedLoadedLongestAgoAndNeverAPinnedOne) {
  const std::vector<int32_t> blocks = add_blocks(120);
  for (const LoadStart& start : kLoadStarts) {
    SCOPED_TRACE(start.what);
    DataBuffer::load_counter = start.counter;
    std::vector<int32_t> load_order;  // cached blocks, loaded longest ago first
    std::vector<DataBuffer*> pinned;
    // A fixed seed makes each run draw the same sequence, so a failing step can be repeated. The
    // low bits of such a generator repeat quickly, which is why the shift drops them.
    uint32_t state = 99;
    auto next = [&state](uint32_t n) {
      state = state * 1103515245u + 12345u;
      return (state >> 8) % n;
    };
    // A load, told from outside by the counter moving, and whether it
    // evicted the unpinned buffer loaded longest ago when the slots were
    // full.
    auto load = [&](int32_t wanted) {
      // Drops blocks evicted since the last call while keeping the order of the rest.
      // cached_buffer only looks a position up, so the bookkeeping causes no loads itself.
      load_order.erase(std::remove_if(load_order.begin(), load_order.end(),
                                      [&](int32_t p) { return file_.cached_buffer(p) == nullptr; }),
                       load_order.end());
      // Zero stands for no unpinned buffer; no block can start there, as the file header does.
      int32_t oldest_unpinned = 0;
      for (int32_t p : load_order) {
        if (!file_.cached_buffer(p)->islocked()) {
          oldest_unpinned = p;
          break;
        }
      }
      // This and the expected victim must be settled before get_buffer, which changes both.
      const bool full = cached_count() == file_.slot_count();
      const uint16_t before = DataBuffer::load_counter;
      DataBuffer* loaded = file_.get_buffer(wanted);
      EXPECT_NE(loaded, nullptr);
      if (DataBuffer::load_counter != before) {
        // Only a load appends here. A request answered from the cache leaves the order alone, so
        // use does not make a buffer younger.
        load_order.push_back(wanted);
        if (full && oldest_unpinned != 0) {
          EXPECT_EQ(file_.cached_buffer(oldest_unpinned), nullptr);
        }
      }
      return loaded;
    };
    for (int step = 0; step < 3000 && !HasFailure(); ++step) {
      SCOPED_TRACE(step);
      // At most eight pins are held at once, far fewer than the slots, so an unpinned buffer is
      // always there to evict. The same block may be drawn twice and then stands in the list
      // twice, needing one unlock for each entry.
      if (next(4) == 0 && pinned.size() < 8) {
        DataBuffer* b = load(blocks[next(120)]);
        b->lock();
        pinned.push_back(b);
      } else if (next(3) == 0 && !pinned.empty()) {
        const size_t k = next(static_cast<uint32_t>(pinned.size()));
        pinned[k]->unlock();
        pinned.erase(pinned.begin() + static_cast<long>(k));
      }
      load(blocks[next(120)]);
      // A pinned buffer must still be cached at its position and be the same object, since the
      // list holds raw pointers to it.
      for (DataBuffer* b : pinned) ASSERT_EQ(file_.cached_buffer(b->position()), b);
    }
    // Pins have to go first: evict_oldest passes over pinned buffers, and any left behind would be
    // missing from the fresh load_order of the next start value.
    for (DataBuffer* b : pinned) b->unlock();
    while (file_.evict_oldest() != 0) {
    }
  }
}

}  // namespace
}  // namespace korvex
