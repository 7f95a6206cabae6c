// Records bound to blocks, pages and growable lists.
#include <gtest/gtest.h>

#include <vector>

#include <functional>

#include "zrdb/zrdata.h"
#include "zrdb_test_files.h"

namespace korvex {
namespace {

using testing::Bytes;
using testing::le16_at;
using testing::le32_at;
using testing::read_file;

// Exercises the record layer from single blocks up to lists, mixing calls on the records with
// checks of raw file bytes. The first record created in a fresh file lies at 19, right after the
// header, and later ones follow it end to end, so the expected positions are running sums of block
// sizes. Records attached to the same position work on one shared buffer, which several tests use
// to watch or alter a list's pages while the list is in use. Tests that read raw bytes close the
// file first, so that buffered changes have reached it.
class RecordTest : public testing::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    name_ = path("records.idx");
    ASSERT_EQ(file_.open(name_.c_str(), kZrModeUpdate), kZrOk);
  }

  // Reads from disk, so the file must be closed first. The range is not checked: position + size
  // must lie within the file.
  Bytes block_bytes(int32_t position, size_t size) const {
    const Bytes bytes = read_file(name_);
    return Bytes(bytes.begin() + position, bytes.begin() + position + size);
  }

  std::string name_;
  AllocFile file_;
};

TEST_F(RecordTest, PageCreateWritesAnEmptyPage) {
  PageRecord page;
  // 0x10003 keeps only its low half, 3. The payload is then a 10-byte page header plus 3 * 4 bytes
  // of entries, 22 in all, behind 3 bytes of type and length.
  ASSERT_EQ(page.create(file_, 0x10003), kZrOk) << "capacity from the low 16 bits";
  EXPECT_EQ(page.position(), 19);
  EXPECT_EQ(page.capacity(), 3);
  EXPECT_EQ(page.used(), 0);
  EXPECT_EQ(file_.read_end_of_data(), 19 + 3 + 22);
  ASSERT_EQ(page.write(), kZrOk);
  file_.close();
  Bytes expected = {1, 22, 0};
  expected.resize(25, 0);
  EXPECT_EQ(block_bytes(19, 25), expected);
}

TEST_F(RecordTest, PageSetRaisesUsedAndKeepsTheEntriesBetween) {
  PageRecord page;
  ASSERT_EQ(page.create(file_, 8), kZrOk);
  DataBuffer& raw = page.payload();
  // The entries are filled through the raw payload and used is then set back to 2, so slots 2 to 7
  // hold values that get must hide. When set(5) raises used to 6, the old 102 to 104 show again,
  // because set does not zero the gap.
  for (uint16_t i = 0; i < 8; ++i) raw.set_long(10 + 4 * i, 100 + i);
  raw.set_short(0, 2);
  EXPECT_EQ(page.get(1), 101);
  EXPECT_EQ(page.get(2), 0) << "beyond used";
  ASSERT_EQ(page.set(5, -7), kZrOk);
  EXPECT_EQ(page.used(), 6);
  EXPECT_EQ(page.get(2), 102);
  EXPECT_EQ(page.get(4), 104);
  EXPECT_EQ(page.get(5), -7);
  ASSERT_EQ(page.set(1, 9), kZrOk);
  EXPECT_EQ(page.used(), 6) << "setting below used leaves it";
  EXPECT_EQ(page.set(8, 1), kZrWriteFailed) << "beyond the capacity";
  EXPECT_EQ(page.used(), 6);
}

TEST_F(RecordTest, PageLinks) {
  PageRecord page;
  EXPECT_EQ(page.set_link(5), kZrWriteFailed) << "detached";
  EXPECT_EQ(page.get(0), 0);
  ASSERT_EQ(page.create(file_, 1), kZrOk);
  EXPECT_EQ(page.set_link(0x01020304), kZrOk);
  EXPECT_EQ(page.set_next(-1), kZrOk);
  EXPECT_EQ(page.link(), 0x01020304);
  EXPECT_EQ(page.next(), -1);
  page.write();
  file_.close();
  // The payload starts with the 16-bit used count, then link and next as 32-bit values, low byte
  // first.
  EXPECT_EQ(block_bytes(19 + 3, 10), (Bytes{0, 0, 4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(RecordTest, AttachNeedsALoadableBlockOfItsType) {
  PageRecord page;
  ASSERT_EQ(page.create(file_, 2), kZrOk);
  ListRecord list;
  ASSERT_EQ(list.create(file_, 0), kZrOk);
  struct Case {
    const char* what;
    Record* record;
    int32_t position;
    int result;
  };
  Record plain;
  PageRecord other_page;
  HashIndex index;
  // The positions are copied while the table is built. This matters for the list: a refused attach
  // leaves it detached, and the hash index case after it still needs the list's old position.
  const Case kCases[] = {
      {"position 0", &other_page, 0, kZrReadFailed},
      {"inside a block", &other_page, page.position() + 1, kZrReadFailed},
      {"past the data", &other_page, file_.read_end_of_data(), kZrReadFailed},
      {"page on a page", &other_page, page.position(), kZrOk},
      {"list type on a page", &list, page.position(), kZrReadFailed},
      {"hash index on a plain list", &index, list.position(), kZrReadFailed},
      {"a record without type takes any", &plain, page.position(), kZrOk},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.record->attach(file_, c.position), c.result);
    EXPECT_EQ(c.record->position(), c.result == kZrOk ? c.position : 0);
  }
}

TEST_F(RecordTest, TwoRecordsOnOneBlockShareOneBuffer) {
  PageRecord first;
  ASSERT_EQ(first.create(file_, 4), kZrOk);
  PageRecord second;
  ASSERT_EQ(second.attach(file_, first.position()), kZrOk);
  EXPECT_EQ(second.buffer(), first.buffer());
  EXPECT_EQ(first.buffer()->lock_count(), 2);
  first.set(0, 42);
  EXPECT_EQ(second.get(0), 42);

  const int32_t end_of_data = file_.read_end_of_data();
  // With two locks on the buffer, remove returns kZrOk but gives nothing back. The block goes only
  // when its last holder removes it, as first does below.
  EXPECT_EQ(second.remove(), kZrOk);
  EXPECT_EQ(second.position(), first.position()) << "still attached";
  EXPECT_EQ(file_.read_end_of_data(), end_of_data) << "the block survives";

  second.detach();
  EXPECT_EQ(first.buffer()->lock_count(), 1);
  EXPECT_EQ(first.remove(), kZrOk);
  EXPECT_EQ(first.position(), 0);
  EXPECT_EQ(file_.cached_buffer(19), nullptr);
  // The block was the last one in the file, so end_of_data moves back to 19 and no free list entry
  // is made.
  EXPECT_EQ(file_.read_end_of_data(), 19) << "the last extent went back";
}

// Another block follows the removed one, so the data cannot shrink and the space goes on the free
// list. Its first four bytes then hold the size: 3 + 10 + 4 = 17.
TEST_F(RecordTest, RemoveListsAnInnerBlock) {
  PageRecord inner, last;
  ASSERT_EQ(inner.create(file_, 1), kZrOk);
  ASSERT_EQ(last.create(file_, 1), kZrOk);
  ASSERT_EQ(inner.remove(), kZrOk);
  EXPECT_EQ(file_.read_free_head(), 19);
  file_.close();
  EXPECT_EQ(le32_at(read_file(name_), 19), 17) << "the block's length + 3";
}

TEST_F(RecordTest, WriteAndFlush) {
  PageRecord page;
  EXPECT_EQ(page.write(), kZrWriteFailed);
  // With no block attached, flush has nothing to store and succeeds, while write reports a
  // failure.
  EXPECT_EQ(page.flush(), kZrOk);
  ASSERT_EQ(page.create(file_, 1), kZrOk);
  page.set(0, 0x55);
  ASSERT_EQ(page.flush(), kZrOk);
  EXPECT_FALSE(page.buffer()->dirty());
  file_.close();  // a clean buffer is not stored again
  EXPECT_EQ(le32_at(read_file(name_), 19 + 3 + 10), 0x55);
}

TEST_F(RecordTest, InternalChecks) {
  // The threadsafe style runs the test binary again for each death check, so the abort happens in
  // a child process and this one goes on.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(Record::new_block(file_, 1, 0),
               "Assertion failed: len > 0, file ZRDATA, line [0-9]+");
  Record detached;
  // Calling payload() on a detached record is allowed; the check fires when the data behind it is
  // read.
  EXPECT_DEATH(detached.payload().get_long(0), "Assertion failed: this && data_, file ZRFILEAL");
}

TEST_F(RecordTest, ListCreateStoresTheShape) {
  ListRecord list;
  ASSERT_EQ(list.create(file_, 99), kZrOk);
  ListRecord shaped;
  shaped.set_shape(1, 0);
  ASSERT_EQ(shaped.create(file_, 0), kZrOk);
  file_.close();
  // The 99 given to create does not appear: the count is stored as 0, followed by the default
  // shape of 10 x 100. In the second record the leaf slots given as 0 also come out as 100.
  EXPECT_EQ(block_bytes(19, 15), (Bytes{2, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 100, 0}));
  EXPECT_EQ(block_bytes(34, 15), (Bytes{2, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 100, 0}));
}

TEST_F(RecordTest, ListSetOnlyAppendsAtTheEnd) {
  ListRecord list;
  EXPECT_EQ(list.append(1), kZrWriteFailed) << "detached";
  EXPECT_EQ(list.count(), 0);
  ASSERT_EQ(list.create(file_, 0), kZrOk);
  const int32_t end_of_data = file_.read_end_of_data();
  // Index 1 would leave a gap at 0. The only index that may grow the list is the one equal to its
  // count, as set(0, 5) does below.
  EXPECT_EQ(list.set(1, 5), kZrWriteFailed);
  EXPECT_EQ(list.set(-1, 5), kZrWriteFailed);
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(file_.read_end_of_data(), end_of_data) << "no page was made";
  ASSERT_EQ(list.set(0, 5), kZrOk);
  ASSERT_EQ(list.append(6), kZrOk);
  ASSERT_EQ(list.set(0, 7), kZrOk);
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(list.get(0), 7);
  EXPECT_EQ(list.get(1), 6);
  EXPECT_EQ(list.get(2), 0);
  EXPECT_EQ(list.get(-1), 0);
}

TEST_F(RecordTest, TwentyOneElementsInOneByTwentyMakeTwoDirectoryPages) {
  ListRecord list;
  list.set_shape(1, 20);
  ASSERT_EQ(list.create(file_, 0), kZrOk);
  for (int32_t i = 0; i < 21; ++i) ASSERT_EQ(list.append(1000 + i), kZrOk);
  EXPECT_EQ(list.count(), 21);
  for (int32_t i = 0; i < 21; ++i) EXPECT_EQ(list.get(i), 1000 + i);

  // Made in index order: list 15, directory 17, leaf 93, directory, leaf.
  const int32_t kDir1 = 34, kLeaf1 = 51, kDir2 = 144, kLeaf2 = 161;
  EXPECT_EQ(file_.read_end_of_data(), 254);
  PageRecord dir1, dir2, leaf1, leaf2;
  ASSERT_EQ(dir1.attach(file_, kDir1), kZrOk);
  ASSERT_EQ(dir2.attach(file_, kDir2), kZrOk);
  ASSERT_EQ(leaf1.attach(file_, kLeaf1), kZrOk);
  ASSERT_EQ(leaf2.attach(file_, kLeaf2), kZrOk);
  EXPECT_EQ(dir1.link(), 0);
  EXPECT_EQ(dir1.next(), kDir2);
  EXPECT_EQ(dir2.link(), kDir1);
  EXPECT_EQ(dir2.next(), 0);
  EXPECT_EQ(dir1.used(), 1);
  EXPECT_EQ(dir1.get(0), kLeaf1);
  EXPECT_EQ(dir2.get(0), kLeaf2);
  EXPECT_EQ(leaf1.link(), kDir1);
  EXPECT_EQ(leaf2.link(), kDir2);
  EXPECT_EQ(leaf1.used(), 20);
  EXPECT_EQ(leaf2.used(), 1);
  EXPECT_EQ(leaf1.next(), 0);

  // A leaf that is gone reads as 0 and is made again by the next set.
  dir2.set(0, 0);
  EXPECT_EQ(list.get(20), 0);
  EXPECT_EQ(list.get(19), 1019);
  ASSERT_EQ(list.set(20, 77), kZrOk);
  EXPECT_EQ(list.get(20), 77);
  EXPECT_EQ(dir2.get(0), 254);
}

// visit walks the pages once and gives what get(0), get(1), ... give.
TEST_F(RecordTest, VisitGivesTheElementsInIndexOrder) {
  ListRecord list;
  // Two leaves of three make 6 elements per directory page, so 14 elements fill two directory
  // pages and part of a third. The walk has to cross both kinds of boundary.
  list.set_shape(2, 3);
  ASSERT_EQ(list.create(file_, 0), kZrOk);
  for (int32_t i = 0; i < 14; ++i) ASSERT_EQ(list.append(100 + i), kZrOk);
  std::vector<int32_t> seen;
  list.visit(1000, [&](int32_t v) {
    seen.push_back(v);
    return false;
  });
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < 14; ++i) expected.push_back(list.get(i));
  EXPECT_EQ(seen, expected);

  seen.clear();
  list.visit(1000, [&](int32_t v) {
    seen.push_back(v);
    return v == 104;  // stops once it returns true
  });
  EXPECT_EQ(seen, (std::vector<int32_t>{100, 101, 102, 103, 104}));

  seen.clear();
  // The limit falls inside the second leaf, which holds 103 to 105, so it has to be counted per
  // element and not per page.
  list.visit(4, [&](int32_t v) {
    seen.push_back(v);
    return false;
  });
  EXPECT_EQ(seen, (std::vector<int32_t>{100, 101, 102, 103})) << "no more than the limit";
}

TEST_F(RecordTest, StoredShapeGovernsEveryAccess) {
  ListRecord made;
  made.set_shape(3, 4);
  ASSERT_EQ(made.create(file_, 0), kZrOk);
  // Element 13 is where the stored 3 x 4 shape and the default one part: 13 - 12 = 1 puts it in
  // the second directory page, first leaf, slot 1.
  ListRecord user;  // default shape in memory
  ASSERT_EQ(user.attach(file_, made.position()), kZrOk);
  for (int32_t i = 0; i < 30; ++i) ASSERT_EQ(user.append(i * 7), kZrOk);
  ASSERT_EQ(user.set(13, -1), kZrOk);
  for (int32_t i = 0; i < 30; ++i) {
    EXPECT_EQ(made.get(i), i == 13 ? -1 : i * 7) << i;
  }
  // 30 elements of 12 per directory page: 3 directory pages, 8 leaves.
  const int32_t kList = 15, kDirectory = 3 + 10 + 12, kLeaf = 3 + 10 + 16;
  EXPECT_EQ(file_.read_end_of_data(), 19 + kList + 3 * kDirectory + 8 * kLeaf);
}

}  // namespace
}  // namespace korvex
