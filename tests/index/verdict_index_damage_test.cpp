// Damaged index files met by the cache's own lookups: whatever a bucket
// claims, a lookup ends, bounded by what the file can hold.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "index/verdict_index.h"
#include "zrdb/zrdb_test_files.h"

namespace korvex {
namespace {

using testing::Bytes;
using testing::IndexImage;
using testing::list_payload;
using testing::page_payload;

class CheckCacheDamageTest : public testing::ScratchDir {};

constexpr int32_t kSmallPage = 3 + 10 + 4;  // a block holding a page of one entry

// A hash index of one bucket whose list claims INT32_MAX elements over a
// chain of `pages` directory pages without leaves, in a file whose header
// puts the end of the data near 2 GiB: a run cut short, or damage.
Bytes bucket_beyond_its_chain(int pages) {
  IndexImage image;
  const int32_t index = image.block(kHashIndexType, list_payload(1, 34, 1, 1));
  const int32_t directory = image.block(kPageRecordType, page_payload(1, 0, 0, {51}));
  image.block(kPageRecordType, page_payload(1, directory, 0, {68}));
  const int32_t bucket = image.block(kListRecordType, list_payload(INT32_MAX, 83, 1, 20));
  for (int k = 0; k < pages; ++k) {
    const int32_t position = 83 + k * kSmallPage;
    const int32_t previous = k == 0 ? 0 : position - kSmallPage;
    const int32_t next = k + 1 == pages ? 0 : position + kSmallPage;
    image.block(kPageRecordType, page_payload(0, previous, next, {0}));
  }
  EXPECT_EQ(bucket, 68);
  return image.root(index).end_of_data(INT32_MAX - 1).bytes();
}

// Before the file's length bounded the scan, this lookup read some 28
// million elements, each walking the whole chain of 200 pages.
TEST_F(CheckCacheDamageTest, ALookupInABucketBeyondItsChainEnds) {
  const std::string name = path("damaged.idx");
  testing::write_file(name, bucket_beyond_its_chain(200));
  CheckCache cache;
  ASSERT_EQ(cache.open_cache(name.c_str(), kZrModeUpdate), kZrOk);
  EXPECT_EQ(cache.find_result("SONGS/MELODY.MID"), 0);
}

}  // namespace
}  // namespace korvex
