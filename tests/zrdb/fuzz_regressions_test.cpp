// Damaged index files that fuzzing found, each rebuilt byte by byte from the
// minimised input: the database must answer them with a result code, never
// loop, crash or stop at an internal check.
#include <gtest/gtest.h>

#include <functional>

#include "zrdb/zrdata.h"
#include "zrdb_test_files.h"

namespace korvex {
namespace {

using testing::Bytes;
using testing::IndexImage;
using testing::list_payload;
using testing::page_payload;
using testing::write_file;

class FuzzRegressionTest : public testing::ScratchDir {};

// A list record of `type` at the root claiming `count` elements of shape
// page_slots x 1, with one directory page and one leaf: room for
// page_slots elements at most.
Bytes short_chain(uint8_t type, int32_t count, uint16_t page_slots) {
  IndexImage image;
  const int32_t list = image.block(type, list_payload(count, 34, page_slots, 1));
  const int32_t leaf = 34 + 3 + 10 + 4 * page_slots;
  std::vector<int32_t> entries(page_slots, 0);
  entries[0] = leaf;
  image.block(1, page_payload(1, 0, 0, entries));
  image.block(1, page_payload(1, 34, 0, {0}));
  return image.root(list).bytes();
}

TEST_F(FuzzRegressionTest, CountBeyondTheDirectoryChainIsDamage) {
  struct Case {
    const char* what;
    Bytes image;
    std::function<int(AllocFile&)> probe;
  };
  const Case kCases[] = {
      // Found as a hang: the insert grew the index's directory chain one page
      // per 100 buckets up to the bucket of the key, about 19 million pages.
      {"hash index whose count lost its top byte", short_chain(kHashIndexType, 0x74000064, 100),
       [](AllocFile& file) {
         HashIndex index;
         if (int result = index.attach(file, file.read_root())) return result;
         return index.insert("SONGS/MELODY.MID", 1);
       }},
      {"append to a list far beyond its chain", short_chain(kListRecordType, 2000000000, 1),
       [](AllocFile& file) {
         ListRecord list;
         if (int result = list.attach(file, file.read_root())) return result;
         return list.append(1234);
       }},
      {"set below the count, one page past the chain", short_chain(kListRecordType, 3, 1),
       [](AllocFile& file) {
         ListRecord list;
         if (int result = list.attach(file, file.read_root())) return result;
         return list.set(1, 1234);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string name = path("damaged.idx");
    write_file(name, c.image);
    AllocFile file;
    ASSERT_EQ(file.open(name.c_str(), kZrModeUpdate), kZrOk);
    const int32_t end_of_data = file.read_end_of_data();
    EXPECT_EQ(c.probe(file), kZrReadFailed);
    // A bucket list made before the damage showed may stay behind; no more.
    EXPECT_LE(file.read_end_of_data(), end_of_data + 200) << "the file grew page by page";
  }
}

}  // namespace
}  // namespace korvex
