// The index file header and the block heap: first-fit allocation with
// splitting, release to the end or the free list.
#include <gtest/gtest.h>

#include <algorithm>

#include "zrdb/zrfileal.h"
#include "zrdb_test_files.h"

namespace korvex {
namespace {

using testing::Bytes;
using testing::IndexImage;
using testing::le32_at;
using testing::read_file;
using testing::write_file;

// Checks AllocFile from both sides: through its own calls, and through the raw bytes left on disk.
// A test usually hands open_image an image built by IndexImage, allocates or releases BlockRefs,
// closes the file and then compares contents() with offsets worked out by hand. Those offsets rest
// on one layout: end_of_data at 7, the free list head at 11, the root at 15 and the first extent
// at 19. A free extent starts with its size and the position of the next one, so it needs 8 bytes.
class AllocFileTest : public testing::ScratchDir {
 protected:
  // Opens an image for update; the file object is closed by the caller.
  void open_image(AllocFile& file, const Bytes& image) {
    name_ = path("heap.idx");
    write_file(name_, image);
    // A failed ASSERT returns from this helper only, and the calling test carries on with a file
    // that is not open.
    ASSERT_EQ(file.open(name_.c_str(), kZrModeUpdate), kZrOk);
  }
  Bytes contents() const { return read_file(name_); }

  std::string name_;
};

TEST_F(AllocFileTest, EmptyFileGetsTheNineteenHeaderBytes) {
  const std::string name = path("new.idx");
  write_file(name, {});
  {
    // The inner scope destroys the file object before the bytes are read back from disk.
    AllocFile file;
    ASSERT_EQ(file.open(name.c_str(), kZrModeUpdate), kZrOk);
    EXPECT_EQ(file.read_end_of_data(), 19);
    EXPECT_EQ(file.read_free_head(), 0);
    EXPECT_EQ(file.read_root(), 0);
  }
  // The 19 is the low byte of end_of_data: 7 signature bytes and three 4-byte fields, with no data
  // after them yet.
  const Bytes kHeader = {'Z', 'R', 'F', 'I', 'L', 'E', 0, 19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(read_file(name), kHeader);

  // A valid header is accepted again, read-only as well.
  AllocFile again;
  EXPECT_EQ(again.open(name.c_str(), kZrModeReadOnly), kZrOk);
}

TEST_F(AllocFileTest, ForeignFilesAreRefusedAndLeftAlone) {
  struct Case {
    const char* what;
    Bytes contents;
    int16_t mode;
  };
  // An image without extents stores 19 in byte 7 and zeros in the three bytes above it, so
  // changing that one byte makes the field 18.
  Bytes low_end = IndexImage().bytes();
  low_end[7] = 18;  // end_of_data below the header's end
  Bytes negative_end = IndexImage().end_of_data(-19).bytes();
  const Case kCases[] = {
      {"other text", {'M', 'T', 'h', 'd', 0, 0, 0, 6}, kZrModeUpdate},
      {"signature without its NUL", {'Z', 'R', 'F', 'I', 'L', 'E', 'S', 0}, kZrModeUpdate},
      {"signature cut short", {'Z', 'R', 'F'}, kZrModeUpdate},
      {"header cut in its fields", {'Z', 'R', 'F', 'I', 'L', 'E', 0, 19, 0}, kZrModeUpdate},
      {"end_of_data 18", low_end, kZrModeUpdate},
      {"negative end_of_data", negative_end, kZrModeUpdate},
      {"empty file read-only", {}, kZrModeReadOnly},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string name = path("foreign");
    write_file(name, c.contents);
    {
      // Destroyed before the comparison, so anything written on the way out would show up too.
      AllocFile file;
      EXPECT_EQ(file.open(name.c_str(), c.mode), kZrReadFailed);
    }
    EXPECT_EQ(read_file(name), c.contents);
  }
}

TEST_F(AllocFileTest, AllocateFromTheEndFillsTheExtent) {
  AllocFile file;
  open_image(file, IndexImage().bytes());
  BlockRef ref;
  ASSERT_EQ(file.allocate(ref, 5), kZrOk);
  // The first block starts right behind the header. 5 bytes become 8, which moves end_of_data to
  // 19 + 8 = 27, and the 12 bytes after that end at 39.
  EXPECT_EQ(ref.position, 19);
  EXPECT_EQ(ref.size, 8) << "raised to the smallest extent";
  EXPECT_EQ(file.read_end_of_data(), 27);
  ASSERT_EQ(file.allocate(ref, 12), kZrOk);
  EXPECT_EQ(ref.position, 27);
  EXPECT_EQ(ref.size, 12);
  file.close();
  const Bytes bytes = contents();
  ASSERT_EQ(bytes.size(), 39u);
  EXPECT_EQ(le32_at(bytes, 7), 39);
  EXPECT_TRUE(std::all_of(bytes.begin() + 19, bytes.end(), [](uint8_t b) { return b == 0xDD; }));
}

TEST_F(AllocFileTest, AllocateFromTheFreeList) {
  struct Case {
    const char* what;
    std::vector<int32_t> free_sizes;  // the list in order, laid out in order
    int32_t request;
    int taken;          // index of the extent the block comes from
    int32_t offset;     // of the block inside that extent
    int32_t size;       // handed out
    int32_t left_size;  // that extent's size field afterwards
    bool leaves_list;
  };
  // An extent is split only if at least 8 bytes remain, enough for a free extent's two fields. 20
  // - 12 leaves 8, so the block is the tail at offset 8; 15 - 12 leaves 3, so all 15 bytes are
  // handed out.
  const Case kCases[] = {
      {"20 split by 12: the tail", {20}, 12, 0, 8, 12, 8, false},
      {"15 taken whole for 12", {15}, 12, 0, 0, 15, 15, true},
      {"exact fit", {12}, 12, 0, 0, 12, 12, true},
      {"first fit skips the small one", {10, 40}, 12, 1, 28, 12, 28, false},
      {"whole second unlinks from the first", {10, 16}, 12, 1, 0, 16, 16, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Positions are worked out before building, because each extent links to one that is laid out
    // after it.
    std::vector<int32_t> at;  // the extents are laid out in list order
    int32_t position = 19;
    for (int32_t size : c.free_sizes) {
      at.push_back(position);
      position += size;
    }
    IndexImage image;
    for (size_t i = 0; i < at.size(); ++i) {
      // A link of 0 ends the list.
      image.free_extent(c.free_sizes[i], i + 1 < at.size() ? at[i + 1] : 0);
    }
    image.free_head(at[0]);
    const Bytes before = image.bytes();
    AllocFile file;
    open_image(file, before);
    BlockRef ref;
    ASSERT_EQ(file.allocate(ref, c.request), kZrOk);
    EXPECT_EQ(ref.position, at[c.taken] + c.offset);
    EXPECT_EQ(ref.size, c.size);
    EXPECT_EQ(file.read_end_of_data(), le32_at(before, 7)) << "no growth";
    file.close();
    const Bytes after = contents();
    // An extent taken whole keeps its old size field, since allocation is expected to leave its
    // bytes as they were.
    EXPECT_EQ(le32_at(after, at[c.taken]), c.left_size);
    // The field that points at the extent is the header's list head for the first one, otherwise
    // the link in its predecessor. With {10, 16} the extents lie at 19 and 29, so the field is at
    // 23 and must change from 29 to 0. After a split it stays as it was, because the front part
    // keeps its position.
    const int32_t link_field = c.taken == 0 ? 11 : at[c.taken - 1] + 4;
    const int32_t successor = le32_at(before, at[c.taken] + 4);
    EXPECT_EQ(le32_at(after, link_field), c.leaves_list ? successor : at[c.taken]);
  }
}

TEST_F(AllocFileTest, ReleaseAtTheEndLowersEndOfData) {
  AllocFile file;
  open_image(file, IndexImage().bytes());
  BlockRef first, last;
  file.allocate(first, 10);
  file.allocate(last, 10);
  file.seek(last.position);
  // Overwrites part of the 0xDD that allocation left there; without this the fill check below
  // would pass even if release filled nothing.
  file.write_long(0x01020304);
  ASSERT_EQ(file.release(last), kZrOk);
  EXPECT_EQ(file.read_end_of_data(), last.position);
  EXPECT_EQ(file.read_free_head(), 0) << "not listed";
  file.close();
  const Bytes bytes = contents();
  ASSERT_EQ(bytes.size(), 39u) << "the file is not shortened";
  EXPECT_TRUE(
      std::all_of(bytes.begin() + last.position, bytes.end(), [](uint8_t b) { return b == 0xDD; }));
}

TEST_F(AllocFileTest, AdjacentReleasesStayTwoEntries) {
  AllocFile file;
  open_image(file, IndexImage().bytes());
  BlockRef a, b, tail;
  file.allocate(a, 12);
  file.allocate(b, 16);
  // Keeps b away from end_of_data; otherwise releasing b would lower the end and not add it to the
  // list.
  file.allocate(tail, 8);
  ASSERT_EQ(file.release(a), kZrOk);
  ASSERT_EQ(file.release(b), kZrOk);
  EXPECT_EQ(file.read_free_head(), b.position) << "the later one first";
  file.close();
  const Bytes bytes = contents();
  EXPECT_EQ(le32_at(bytes, b.position), 16);
  EXPECT_EQ(le32_at(bytes, b.position + 4), a.position);
  EXPECT_EQ(le32_at(bytes, a.position), 12);
  EXPECT_EQ(le32_at(bytes, a.position + 4), 0);
  // The first 8 bytes of b hold its size and link, so only the other 8 can show the fill.
  EXPECT_TRUE(std::all_of(bytes.begin() + b.position + 8, bytes.begin() + b.position + 16,
                          [](uint8_t v) { return v == 0xDD; }));
}

TEST_F(AllocFileTest, ReleasesThatDoNothing) {
  AllocFile file;
  open_image(file, IndexImage().bytes());
  BlockRef a, tail;
  file.allocate(a, 12);
  file.allocate(tail, 8);
  // Closing and opening again gives a finished file to compare with after the releases.
  file.close();
  const Bytes before = contents();
  ASSERT_EQ(file.open(name_.c_str(), kZrModeUpdate), kZrOk);
  EXPECT_EQ(file.release(BlockRef{a.position, 7}), kZrOk) << "7 bytes cannot hold a free extent";
  EXPECT_EQ(file.release(BlockRef{0, 12}), kZrOk);
  EXPECT_EQ(file.release(BlockRef{5, 12}), kZrWriteFailed) << "inside the header";
  // The tail block lies at 31 and ends at 39; 9 bytes would reach 40.
  EXPECT_EQ(file.release(BlockRef{tail.position, 9}), kZrWriteFailed) << "beyond end_of_data";
  file.close();
  EXPECT_EQ(contents(), before);
}

TEST_F(AllocFileTest, ReleasedExtentIsReused) {
  AllocFile file;
  open_image(file, IndexImage().bytes());
  BlockRef a, tail, again;
  file.allocate(a, 20);
  // Without a block behind it, a would be given back by lowering end_of_data, and the next
  // allocation would land on the same position without using the free list.
  file.allocate(tail, 8);
  file.release(a);
  ASSERT_EQ(file.allocate(again, 20), kZrOk);
  EXPECT_EQ(again.position, a.position);
  EXPECT_EQ(file.read_free_head(), 0);
  // A request for 0 bytes is refused, not raised to 8 like the request for 5.
  EXPECT_EQ(file.allocate(again, 0), kZrWriteFailed);
}

TEST_F(AllocFileTest, RootField) {
  AllocFile file;
  open_image(file, IndexImage().bytes());
  // The value is stored as given; no block exists at 1234.
  EXPECT_EQ(file.write_root(1234), kZrOk);
  EXPECT_EQ(file.read_root(), 1234);
  file.close();
  EXPECT_EQ(le32_at(contents(), 15), 1234);
}

}  // namespace
}  // namespace korvex
