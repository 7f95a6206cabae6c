// The hash index: its shapes, the key hash, insertion and lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "zrdb/zrdata.h"
#include "zrdb_test_files.h"

namespace korvex {
namespace {

using testing::Bytes;
using testing::le16_at;
using testing::le32_at;
using testing::read_file;

// Runs HashIndex against a new scratch file in each fixture test and checks both its answers and
// the bytes it leaves on disk. SetUp opens the AllocFile in update mode; a test creates an index
// there, inserts keys, then follows bucket_of to a bucket's position and attaches a ListRecord to
// read the values. The key hash needs no file and is tested on its own. The layout test closes the
// file before decoding it, and its offsets are sums of record sizes, so a change to a record's
// size must be carried through them.
class HashIndexTest : public testing::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    name_ = path("hash.idx");
    ASSERT_EQ(file_.open(name_.c_str(), kZrModeUpdate), kZrOk);
  }

  // The values of a bucket list, in order.
  std::vector<int32_t> bucket_values(const HashIndex& index, const char* key) {
    // An empty bucket has position 0, which attach refuses, so the result is an empty vector. A
    // bucket that cannot be read gives the same result; only insert's return code tells the two
    // apart.
    ListRecord bucket;
    std::vector<int32_t> values;
    if (bucket.attach(file_, index.bucket_of(key)) != kZrOk) return values;
    for (int32_t i = 0; i < bucket.count(); ++i) values.push_back(bucket.get(i));
    return values;
  }

  std::string name_;
  AllocFile file_;
};

TEST(KeyHashTest, RotateAndXor) {
  struct Case {
    const char* what;
    std::string bytes;
    size_t n;
    uint32_t hash;
  };
  // Each byte is xored in and the 32-bit value then rotates left by one. For "abc": 0x61 becomes
  // 0xC2; 0xC2 ^ 0x62 = 0xA0 becomes 0x140; 0x140 ^ 0x63 = 0x123 becomes 0x246. With n 0 the text
  // ends at its NUL; a non-zero n counts bytes, NULs included.
  const Case kCases[] = {
      {"abc", "abc", 0, 0x246},
      {"empty text", "", 0, 0},
      {"one letter", "a", 0, 0xC2},
      {"bytes above 127 count unsigned", "\xFF", 0, 0x1FE},
      {"stops at n", "abcdef", 3, 0x246},
      {"an explicit n takes a NUL", std::string("a\0", 2), 2, 0x184},
      // 0x80 rotated 33 times: the top bit must come round to bit 0.
      {"the rotation wraps", std::string("\x80") + std::string(32, '\0'), 33, 0x100},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(HashIndex::key_hash(c.bytes.c_str(), c.n), c.hash);
  }
}

TEST_F(HashIndexTest, CreateShapes) {
  struct Case {
    int32_t buckets;
    int32_t count;
    uint16_t page_slots;
    uint16_t leaf_slots;
  };
  // A request for 50 buckets is raised to 100. Directory slots follow the count up to 256, and
  // leaf slots are the count divided by that, rounded up: 257 / 256 gives 2, and 64007 / 256 =
  // 250.03 gives 251.
  const Case kCases[] = {
      {50, 100, 100, 1},  {100, 100, 100, 1}, {256, 256, 256, 1},
      {257, 257, 256, 2}, {300, 300, 256, 2}, {64007, 64007, 256, 251},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.buckets);
    HashIndex index;
    ASSERT_EQ(index.create(file_, c.buckets), kZrOk);
    EXPECT_EQ(index.count(), c.count);
    EXPECT_EQ(index.payload().get_short(8), c.page_slots);
    EXPECT_EQ(index.payload().get_short(10), c.leaf_slots);
    EXPECT_EQ(index.get(c.count - 1), 0) << "every bucket empty";
  }
  HashIndex index;
  EXPECT_EQ(index.create(file_, 0), kZrWriteFailed);
  EXPECT_EQ(index.create(file_, -5), kZrWriteFailed);
}

TEST_F(HashIndexTest, TheCacheSizedIndexFile) {
  {
    HashIndex index;
    ASSERT_EQ(index.create(file_, 64007), kZrOk);
    ASSERT_EQ(index.position(), 19);
    // The reopened file below finds the index only through this root position in the header.
    file_.write_root(index.position());
    index.detach();
    file_.close();
  }
  const Bytes bytes = read_file(name_);
  // header 19, index record 15, directory page 1037, 256 leaves of 1017.
  ASSERT_EQ(bytes.size(), 261423u);
  EXPECT_EQ(le32_at(bytes, 7), 261423);
  EXPECT_EQ(le32_at(bytes, 11), 0);
  EXPECT_EQ(le32_at(bytes, 15), 19);
  // Type 3, payload length 12, count 64007 (0xFA07, low byte first), first directory page at 34,
  // then 256 directory slots and 251 leaf slots.
  const Bytes kIndex = {3, 12, 0, 0x07, 0xFA, 0, 0, 34, 0, 0, 0, 0, 1, 251, 0};
  EXPECT_EQ(Bytes(bytes.begin() + 19, bytes.begin() + 34), kIndex);

  const int32_t kDirectory = 34, kFirstLeaf = 34 + 1037, kLeafSize = 1017;
  EXPECT_EQ(bytes[kDirectory], 1);
  EXPECT_EQ(le16_at(bytes, kDirectory + 1), 1034);
  EXPECT_EQ(le16_at(bytes, kDirectory + 3), 256) << "used";
  EXPECT_EQ(le32_at(bytes, kDirectory + 5), 0);
  EXPECT_EQ(le32_at(bytes, kDirectory + 9), 0);
  for (int32_t k = 0; k < 256; ++k) {
    SCOPED_TRACE(k);
    const int32_t leaf = kFirstLeaf + k * kLeafSize;
    ASSERT_EQ(le32_at(bytes, kDirectory + 13 + 4 * k), leaf);
    EXPECT_EQ(bytes[leaf], 1);
    EXPECT_EQ(le16_at(bytes, leaf + 1), 1014);
    // The first 255 leaves hold 255 * 251 = 64005 buckets, which leaves 2 for the last one. That
    // leaf still takes its full 1017 bytes.
    EXPECT_EQ(le16_at(bytes, leaf + 3), k < 255 ? 251 : 2);
    EXPECT_EQ(le32_at(bytes, leaf + 5), kDirectory);
    EXPECT_EQ(le32_at(bytes, leaf + 9), 0);
  }
  EXPECT_TRUE(std::all_of(bytes.begin() + kFirstLeaf + 13, bytes.begin() + kFirstLeaf + kLeafSize,
                          [](uint8_t b) { return b == 0; }))
      << "empty buckets and unused entries are 0";

  // Reopened, the index is found again without writing anything.
  AllocFile again;
  ASSERT_EQ(again.open(name_.c_str(), kZrModeUpdate), kZrOk);
  HashIndex index;
  ASSERT_EQ(index.attach(again, again.read_root()), kZrOk);
  EXPECT_EQ(index.count(), 64007);
  EXPECT_EQ(index.bucket_of("C:\\SONGS\\A.MID"), 0);
  index.detach();
  again.close();
  // The file was open for update, so equal bytes show that looking up an absent key made no bucket
  // list.
  EXPECT_EQ(read_file(name_), bytes);
}

TEST_F(HashIndexTest, DuplicateKeysKeepInsertionOrder) {
  HashIndex index;
  ASSERT_EQ(index.create(file_, 100), kZrOk);
  const int32_t before = file_.read_end_of_data();
  ASSERT_EQ(index.insert("song.mid", 500), kZrOk);
  // The bucket list record, its directory page and its leaf page.
  EXPECT_EQ(file_.read_end_of_data(), before + 15 + 17 + 93);
  ASSERT_EQ(index.insert("song.mid", 600), kZrOk);
  ASSERT_EQ(index.insert("song.mid", 500), kZrOk);
  EXPECT_EQ(file_.read_end_of_data(), before + 125) << "the bucket had room";
  EXPECT_EQ(bucket_values(index, "song.mid"), (std::vector<int32_t>{500, 600, 500}));

  ListRecord bucket;
  ASSERT_EQ(bucket.attach(file_, index.bucket_of("song.mid")), kZrOk);
  // Bucket lists have the shape 1 x 20. That gives the 17-byte directory page and the 93-byte leaf
  // counted above, and room for 20 values before another page is needed.
  EXPECT_EQ(bucket.payload().get_short(8), 1);
  EXPECT_EQ(bucket.payload().get_short(10), 20);
}

TEST_F(HashIndexTest, KeysOfOneBucketShareItsList) {
  HashIndex index;
  ASSERT_EQ(index.create(file_, 100), kZrOk);
  // Two keys whose hashes agree modulo 100.
  const std::string first = "k0";
  std::string second;
  // "k0" hashes to 0x1CC = 460, bucket 60; "k1" gives 462, bucket 62, and is passed over. The
  // search goes on until some key lands in 60.
  for (int i = 1; second.empty(); ++i) {
    const std::string candidate = "k" + std::to_string(i);
    if (HashIndex::key_hash(candidate.c_str()) % 100 == HashIndex::key_hash(first.c_str()) % 100) {
      second = candidate;
    }
  }
  ASSERT_EQ(index.insert(first.c_str(), 1), kZrOk);
  ASSERT_EQ(index.insert(second.c_str(), 2), kZrOk);
  EXPECT_EQ(index.bucket_of(first.c_str()), index.bucket_of(second.c_str()));
  EXPECT_EQ(bucket_values(index, first.c_str()), (std::vector<int32_t>{1, 2}));
  // This key hashes to 0x1B8A = 7050, bucket 50, so the list in bucket 60 cannot answer for it.
  EXPECT_EQ(index.bucket_of("k-none"), 0) << "an empty bucket";
}

TEST_F(HashIndexTest, RefusedKeysAndIndexes) {
  HashIndex detached;
  EXPECT_EQ(detached.insert("a", 1), kZrWriteFailed);
  EXPECT_EQ(detached.bucket_of("a"), 0);
  HashIndex index;
  ASSERT_EQ(index.create(file_, 100), kZrOk);
  EXPECT_EQ(index.insert(nullptr, 1), kZrWriteFailed);
  EXPECT_EQ(index.insert("", 1), kZrWriteFailed);
  EXPECT_EQ(index.bucket_of(nullptr), 0);
  EXPECT_EQ(index.bucket_of(""), 0);
}

TEST_F(HashIndexTest, AnUnreadableBucketIsDropped) {
  HashIndex index;
  ASSERT_EQ(index.create(file_, 100), kZrOk);
  PageRecord stray;
  ASSERT_EQ(stray.create(file_, 1), kZrOk);
  const auto b = static_cast<int32_t>(HashIndex::key_hash("x") % 100);
  // "x" hashes to 0xF0 = 240, so b is 40. The stray block can be read but has the page type, so
  // attaching a list to it fails.
  ASSERT_EQ(index.set(b, stray.position()), kZrOk);  // names a page
  // The failing insert also sets the bucket to 0. The value 9 is not stored by this call; the
  // caller has to insert it again.
  EXPECT_EQ(index.insert("x", 9), kZrReadFailed);
  EXPECT_EQ(index.get(b), 0);
  ASSERT_EQ(index.insert("x", 9), kZrOk) << "a new bucket list";
  EXPECT_EQ(bucket_values(index, "x"), (std::vector<int32_t>{9}));
}

}  // namespace
}  // namespace korvex
