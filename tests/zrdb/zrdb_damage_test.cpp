// Damaged index files: every length, position and link read from the file
// is checked, so damage is answered with kZrReadFailed (or reads as absent)
// and never reaches an internal check, a crash or an endless loop.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <set>

#include "zrdb/zrdata.h"
#include "zrdb_test_files.h"

namespace korvex {
namespace {

using testing::Bytes;
using testing::IndexImage;
using testing::list_payload;
using testing::page_payload;
using testing::read_file;
using testing::write_file;

// Feeds damaged index files to the database and checks the answer to each. The first test builds
// small images with one fault apiece, opens each one and runs a short probe that goes through the
// root or the free list; the second cuts a sound file at each length short of the whole and runs
// one broader probe. Blocks in an image are laid end to end from 19, so the literal links 34, 51
// and 68 in the cases depend on the sizes of the blocks before them. Open is expected to succeed
// on every built image, which leaves the fault for the probe to meet.
class DamagedFileTest : public testing::ScratchDir {
 protected:
  std::string write_image(const Bytes& bytes) {
    const std::string name = path("damaged.idx");
    write_file(name, bytes);
    return name;
  }
};

// Free extents of 8 bytes are too small for this request, so the search has to read each extent
// and follow its link instead of stopping at the first.
int allocate_12(AllocFile& file) {
  BlockRef ref;
  return file.allocate(ref, 12);
}

int list_attach(AllocFile& file) {
  ListRecord list;
  return list.attach(file, file.read_root());
}

int list_count(AllocFile& file) {
  ListRecord list;
  // The result of attach is dropped on purpose here: a detached list also counts 0, so this probe
  // shows only what a caller would read.
  list.attach(file, file.read_root());
  return list.count();
}

int list_get(AllocFile& file, int32_t i) {
  ListRecord list;
  list.attach(file, file.read_root());
  return list.get(i);
}

int list_set(AllocFile& file, int32_t i) {
  ListRecord list;
  // Any non-zero result ends the probe, so a case expecting kZrReadFailed is met whether attach or
  // the later call finds the fault.
  if (int result = list.attach(file, file.read_root())) return result;
  return list.set(i, 1234);
}

int list_append(AllocFile& file) {
  ListRecord list;
  if (int result = list.attach(file, file.read_root())) return result;
  return list.append(1234);
}

int index_insert(AllocFile& file) {
  HashIndex index;
  if (int result = index.attach(file, file.read_root())) return result;
  return index.insert("key", 1);
}

TEST_F(DamagedFileTest, EachDamageIsReported) {
  struct Case {
    const char* what;
    std::function<Bytes()> image;
    std::function<int(AllocFile&)> probe;
    // Either a result code or the plain value the probe read, such as 0 for an absent element. One
    // case expects kZrWriteFailed instead of a read failure: with end_of_data at INT32_MAX - 4,
    // adding 12 bytes would overflow a 32-bit position.
    int result;
  };
  const Case kCases[] = {
      {"zero payload length",
       [] {
         IndexImage image;
         return image.root(image.block(2, {})).bytes();
       },
       list_attach, kZrReadFailed},
      {"payload running past end_of_data",
       [] {
         IndexImage image;
         image.root(image.block(2, list_payload(0, 0, 1, 20)));
         // The block at 19 has 3 bytes of header and 12 of payload and ends at 34, while the data
         // is said to end at 29.
         return image.end_of_data(19 + 10).bytes();
       },
       list_attach, kZrReadFailed},
      {"payload cut short by the end of the file",
       [] {
         IndexImage image;
         image.root(image.block(2, Bytes(40, 0)));
         Bytes bytes = image.bytes();
         // The block announces 40 payload bytes and 12 remain. Those 12 would be enough for a list
         // record, so the check must use the announced length.
         bytes.resize(19 + 3 + 12);
         return bytes;
       },
       list_attach, kZrReadFailed},
      {"block header cut short",
       [] {
         IndexImage image;
         image.root(image.block(2, list_payload(0, 0, 1, 20)));
         Bytes bytes = image.bytes();
         // Leaves the type byte and one of the two length bytes.
         bytes.resize(19 + 2);
         return bytes;
       },
       list_attach, kZrReadFailed},
      {"root inside the header",
       [] {
         IndexImage image;
         image.block(2, list_payload(0, 0, 1, 20));
         return image.root(5).bytes();
       },
       list_attach, kZrReadFailed},
      {"root past end_of_data",
       [] {
         IndexImage image;
         image.block(2, list_payload(0, 0, 1, 20));
         return image.root(4000).bytes();
       },
       list_attach, kZrReadFailed},
      {"another record type at the root",
       [] {
         IndexImage image;
         return image.root(image.block(1, page_payload(0, 0, 0, {0}))).bytes();
       },
       list_attach, kZrReadFailed},
      {"free list link into the header", [] { return IndexImage().free_head(3).bytes(); },
       allocate_12, kZrReadFailed},
      {"free list link past end_of_data",
       [] {
         IndexImage image;
         return image.free_head(image.free_extent(8, 4000)).bytes();
       },
       allocate_12, kZrReadFailed},
      {"free extent linking to itself",
       [] {
         IndexImage image;
         return image.free_head(image.free_extent(8, 19)).bytes();
       },
       allocate_12, kZrReadFailed},
      {"free extents linking to each other",
       [] {
         IndexImage image;
         // The first extent lies at 19 and links to 19 + 8 = 27; the second lies at 27 and links
         // back to 19. No single link is out of range, so only a check on the walk itself can end
         // it.
         image.free_extent(8, 27);
         image.free_extent(8, 19);
         return image.free_head(19).bytes();
       },
       allocate_12, kZrReadFailed},
      {"free extent of size 0",
       [] {
         IndexImage image;
         image.free_head(image.free_extent(8, 0));
         // An extent starts with its 32-bit size, so patching offset 19 changes the size and
         // leaves the link alone.
         return image.patch32(19, 0).bytes();
       },
       allocate_12, kZrReadFailed},
      {"free extent larger than the data",
       [] {
         IndexImage image;
         image.free_head(image.free_extent(8, 0));
         // 1000 bytes would satisfy the request, so without a check against end_of_data the extent
         // would be handed out.
         return image.patch32(19, 1000).bytes();
       },
       allocate_12, kZrReadFailed},
      {"free extent whose header runs past end_of_data",
       [] {
         IndexImage image;
         image.free_head(image.free_extent(8, 0));
         // An extent header is 8 bytes, size and link. Data ending at 23 covers the size at 19 but
         // not the link.
         return image.end_of_data(23).bytes();
       },
       allocate_12, kZrReadFailed},
      {"end_of_data at the limit of 32-bit positions",
       [] { return IndexImage().end_of_data(INT32_MAX - 4).bytes(); }, allocate_12, kZrWriteFailed},
      {"list block too short for a list",
       [] {
         IndexImage image;
         return image.root(image.block(2, Bytes(4, 0))).bytes();
       },
       list_append, kZrReadFailed},
      {"list block too short: count reads 0",
       [] {
         IndexImage image;
         // Read as a count, these four bytes would be -1. The length of the block has to be
         // checked first, as a list payload needs 12 bytes.
         return image.root(image.block(2, Bytes(4, 0xFF))).bytes();
       },
       list_count, 0},
      {"page_slots 0",
       [] {
         IndexImage image;
         // A shape with a 0 in it holds no elements, and dividing an index by it would stop the
         // program.
         return image.root(image.block(2, list_payload(0, 0, 0, 20))).bytes();
       },
       list_append, kZrReadFailed},
      {"leaf_slots 0: get reads 0",
       [] {
         IndexImage image;
         const int32_t leaf = 19 + 15 + 17;
         // Here dir is the position of the list record, 19. The directory page follows at 34 and
         // the leaf at 51, so the value 99 is reachable by links, and only the 0 in the shape
         // makes get answer 0.
         const int32_t dir = image.block(2, list_payload(1, 34, 1, 0));
         image.block(1, page_payload(1, 0, 0, {leaf}));
         image.block(1, page_payload(1, dir, 0, {99}));
         return image.root(dir).bytes();
       },
       [](AllocFile& file) { return list_get(file, 0); }, 0},
      {"shape too large for any page",
       [] {
         IndexImage image;
         // A leaf of 60000 slots needs 10 + 4 * 60000 = 240010 payload bytes, more than the 16-bit
         // length of a block can state.
         return image.root(image.block(2, list_payload(0, 0, 1, 60000))).bytes();
       },
       list_append, kZrReadFailed},
      {"negative count",
       [] {
         IndexImage image;
         // Append writes at the index equal to the count, which would be -1 here.
         return image.root(image.block(2, list_payload(-1, 0, 1, 20))).bytes();
       },
       list_append, kZrReadFailed},
      {"elements without a directory page",
       [] {
         IndexImage image;
         // Index 1 lies below the count of 3, so set should find its page already there; with
         // first page 0 there is none, and that counts as damage, not as a reason to make one.
         return image.root(image.block(2, list_payload(3, 0, 1, 20))).bytes();
       },
       [](AllocFile& file) { return list_set(file, 1); }, kZrReadFailed},
      {"first page inside the header",
       [] {
         IndexImage image;
         return image.root(image.block(2, list_payload(3, 7, 1, 20))).bytes();
       },
       [](AllocFile& file) { return list_set(file, 1); }, kZrReadFailed},
      {"directory page is a list",
       [] {
         IndexImage image;
         // The first page link names 19, the list record itself: a readable block of type 2 where
         // a page of type 1 is needed.
         return image.root(image.block(2, list_payload(3, 19, 1, 20))).bytes();
       },
       [](AllocFile& file) { return list_set(file, 1); }, kZrReadFailed},
      {"directory used above its capacity",
       [] {
         IndexImage image;
         const int32_t list = image.block(2, list_payload(1, 34, 1, 20));
         // Used says 5, but the block has room for a single entry, so reading up to used would run
         // past its payload.
         image.block(1, page_payload(5, 0, 0, {0}));
         return image.root(list).bytes();
       },
       [](AllocFile& file) { return list_set(file, 0); }, kZrReadFailed},
      {"directory smaller than page_slots",
       [] {
         IndexImage image;
         // The shape promises 4 directory slots and the page has 1. Slots 1 to 3 would lie outside
         // the block.
         const int32_t list = image.block(2, list_payload(1, 34, 4, 20));
         image.block(1, page_payload(0, 0, 0, {0}));
         return image.root(list).bytes();
       },
       [](AllocFile& file) { return list_set(file, 0); }, kZrReadFailed},
      {"leaf smaller than leaf_slots",
       [] {
         IndexImage image;
         const int32_t list = image.block(2, list_payload(1, 34, 1, 20));
         image.block(1, page_payload(1, 0, 0, {51}));
         // The directory is sound and leads to this leaf at 51, which has 2 entries where the
         // shape asks for 20.
         image.block(1, page_payload(1, 34, 0, {7, 7}));
         return image.root(list).bytes();
       },
       [](AllocFile& file) { return list_set(file, 0); }, kZrReadFailed},
      {"page block too short to be a page",
       [] {
         IndexImage image;
         const int32_t list = image.block(2, list_payload(1, 34, 1, 20));
         image.block(1, Bytes(4, 0xFF));
         return image.root(list).bytes();
       },
       [](AllocFile& file) { return list_get(file, 0); }, 0},
      {"directory chain looping on itself",
       [] {
         IndexImage image;
         // One element per directory page; the chain never ends.
         const int32_t list = image.block(2, list_payload(2000000000, 34, 1, 1));
         // The directory page at 34 names itself as next. With one element per page, index
         // 1999999999 would mean following that link about two billion times.
         image.block(1, page_payload(1, 0, 34, {51}));
         image.block(1, page_payload(1, 34, 0, {5}));
         return image.root(list).bytes();
       },
       [](AllocFile& file) { return list_set(file, 1999999999); }, kZrReadFailed},
      {"directory chain loop: get reads 0",
       [] {
         IndexImage image;
         const int32_t list = image.block(2, list_payload(2000000000, 34, 1, 1));
         // Two directory pages, at 34 and 51, name each other as next, so comparing a page only
         // with its own link would miss the loop. Both lead to the leaf at 68.
         image.block(1, page_payload(1, 0, 51, {68}));
         image.block(1, page_payload(1, 34, 34, {68}));
         image.block(1, page_payload(1, 34, 0, {5}));
         return image.root(list).bytes();
       },
       [](AllocFile& file) { return list_get(file, 1999999999); }, 0},
      {"hash index with another type at the root",
       [] {
         IndexImage image;
         return image.root(image.block(2, list_payload(0, 0, 1, 20))).bytes();
       },
       index_insert, kZrReadFailed},
      {"hash index of a damaged shape",
       [] {
         IndexImage image;
         // The type is right this time, but the record claims 5 buckets and has no directory page.
         return image.root(image.block(3, list_payload(5, 0, 1, 20))).bytes();
       },
       index_insert, kZrReadFailed},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string name = write_image(c.image());
    AllocFile file;
    ASSERT_EQ(file.open(name.c_str(), kZrModeUpdate), kZrOk);
    EXPECT_EQ(c.probe(file), c.result);
  }
}

// A small sound index: a hash index at the root holding three values in
// one bucket ("alpha" and "beta" both fall into bucket 50 of 100), and one
// released block on the free list.
Bytes sample_index(const std::string& name) {
  {
    // Declared first so that it is destroyed last, after the records that use it. The inner scope
    // ends before read_file, so what is read is the finished file.
    AllocFile file;
    file.open(name.c_str(), kZrModeUpdate);
    HashIndex index;
    index.create(file, 100);
    file.write_root(index.position());
    index.insert("alpha", 1);
    index.insert("beta", 2);
    index.insert("alpha", 3);
    PageRecord released, kept;
    released.create(file, 2);
    // This block must come after the released one. If the released block were last, removing it
    // would shorten the data and leave the free list empty.
    kept.create(file, 2);
    released.remove();
  }
  return read_file(name);
}

// What a probe of the sample finds, each answer either right or a clean
// failure.
void probe_sample(AllocFile& file) {
  HashIndex index;
  const int attached = index.attach(file, file.read_root());
  ASSERT_TRUE(attached == kZrOk || attached == kZrReadFailed) << attached;
  ListRecord bucket;
  // For an empty or unreadable bucket bucket_of gives 0, attach fails and the values go unchecked,
  // which is a permitted outcome.
  if (bucket.attach(file, index.bucket_of("alpha")) == kZrOk) {
    const std::set<int32_t> allowed = {0, 1, 2, 3};
    // The loop runs one past the last element on purpose; get must answer 0 there, which is why 0
    // is among the allowed values.
    for (int32_t i = 0; i <= bucket.count(); ++i) {
      EXPECT_TRUE(allowed.count(bucket.get(i))) << bucket.get(i);
    }
  }
  // The calls that change the file come last, so the reads above see only the cut. The comparison
  // accepts kZrOk and the failure codes, which lie below it.
  EXPECT_LE(index.insert("gamma", 7), kZrOk);
  BlockRef ref;
  EXPECT_LE(file.allocate(ref, 20), kZrOk);
}

TEST_F(DamagedFileTest, TruncatedAtEveryOffset) {
  const std::string sound_name = path("sound.idx");
  const Bytes sound = sample_index(sound_name);
  // The index alone takes 19 + 15 + 413 + 100 * 17 = 2147 bytes, so a shorter file would mean the
  // sample was not fully stored.
  ASSERT_GT(sound.size(), 2000u);
  {
    // Checks the uncut file first: all three values and a free list entry must be there, or the
    // loop below would pass without testing them.
    AllocFile file;
    ASSERT_EQ(file.open(sound_name.c_str(), kZrModeUpdate), kZrOk);
    HashIndex index;
    ASSERT_EQ(index.attach(file, file.read_root()), kZrOk);
    ListRecord bucket;
    ASSERT_EQ(bucket.attach(file, index.bucket_of("alpha")), kZrOk);
    ASSERT_EQ(bucket.count(), 3);
    EXPECT_EQ(bucket.get(2), 3);
    EXPECT_NE(file.read_free_head(), 0);
  }
  for (size_t size = 0; size < sound.size(); ++size) {
    SCOPED_TRACE(size);
    const std::string name = write_image(Bytes(sound.begin(), sound.begin() + size));
    AllocFile file;
    const int opened = file.open(name.c_str(), kZrModeUpdate);
    if (size == 0) {
      EXPECT_EQ(opened, kZrOk) << "an empty file becomes a new index file";
    } else if (size < static_cast<size_t>(kZrHeaderSize)) {
      // From 1 byte up to one short of the header, open itself must refuse the file. From the full
      // header on it must accept it, and the probe meets the missing blocks.
      EXPECT_EQ(opened, kZrReadFailed);
    } else {
      ASSERT_EQ(opened, kZrOk);
    }
    if (opened == kZrOk) probe_sample(file);
  }
}

}  // namespace
}  // namespace korvex
