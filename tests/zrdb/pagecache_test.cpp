// The page cache under each of its ways of holding a file: whole in memory,
// a few pages at a time, and whole until the file outgrows the limit.
#include "zrdb/pagecache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "zrdb_test_files.h"

namespace korvex {
namespace {

using testing::Bytes;
using testing::read_file;
using testing::write_file;

constexpr int64_t kPage = PageCache::kPageSize;
constexpr int64_t kRun = PageCache::kRunPages * kPage;

struct Holding {
  const char* what;
  int64_t limit;
};
const Holding kHoldings[] = {
    {"held whole", PageCache::kDefaultResidentLimit},
    {"a few pages at a time", 0},
    {"whole until it outgrows 40 KB", 10 * kPage},
};

// Bytes that differ from page to page and from byte to byte.
Bytes pattern(size_t n, uint8_t seed) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / kPage + seed);
  return bytes;
}

class PageCacheTest : public testing::ScratchDir {
 protected:
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
    testing::ScratchDir::TearDown();
  }

  // Opens `name` (with `contents` when given) and attaches the cache.
  void attach(PageCache& cache, const std::string& name, const Bytes& contents, int64_t limit,
              int flags = O_RDWR) {
    write_file(name, contents);
    if (fd_ >= 0) close(fd_);
    fd_ = open(name.c_str(), flags);
    ASSERT_GE(fd_, 0);
    cache.set_resident_limit(limit);
    ASSERT_TRUE(cache.attach(fd_));
  }

  // Changes the file behind the cache's back.
  void change_on_disk(const std::string& name, int64_t position, const Bytes& bytes) {
    const int other = open(name.c_str(), O_WRONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(pwrite(other, bytes.data(), bytes.size(), position),
              static_cast<ssize_t>(bytes.size()));
    close(other);
  }

  Bytes read_back(PageCache& cache, int64_t position, size_t n) {
    Bytes bytes(n);
    EXPECT_EQ(cache.read(position, bytes.data(), n), static_cast<int64_t>(n));
    return bytes;
  }

  int fd_ = -1;
};

// Writes scattered over more pages than the slots hold and across runs, on
// a file that already has contents: every read agrees with a plain model of
// the file, and after a flush so does the file.
TEST_F(PageCacheTest, ReadsAndFlushAgreeWithPlainWrites) {
  for (const Holding& h : kHoldings) {
    SCOPED_TRACE(h.what);
    const std::string name = path("model.idx");
    Bytes model = pattern(5 * kPage + 123, 1);
    PageCache cache;
    attach(cache, name, model, h.limit);
    uint32_t state = 12345;
    for (int step = 0; step < 600; ++step) {
      state = state * 1103515245u + 12345u;
      const int64_t at = (state >> 8) % (PageCache::kSlots * kPage * 3 / 2);
      const Bytes bytes = pattern(1 + (state >> 4) % 9000, static_cast<uint8_t>(step));
      ASSERT_TRUE(cache.write(at, bytes.data(), bytes.size()));
      if (model.size() < at + bytes.size()) model.resize(at + bytes.size());
      std::copy(bytes.begin(), bytes.end(), model.begin() + at);
      if (step % 50 == 0) {
        ASSERT_EQ(cache.length(), static_cast<int64_t>(model.size()));
        ASSERT_EQ(read_back(cache, 0, model.size()), model) << "after step " << step;
      }
    }
    EXPECT_EQ(read_back(cache, 0, model.size()), model);
    ASSERT_TRUE(cache.flush());
    EXPECT_EQ(read_file(name), model);
    cache.detach();
  }
}

// Nothing reaches the file before a flush, and a flush writes the pages
// that changed and no other: a page changed behind the cache's back keeps
// that change.
TEST_F(PageCacheTest, OnlyChangedPagesAreWrittenAndOnlyAtFlush) {
  for (const Holding& h : kHoldings) {
    SCOPED_TRACE(h.what);
    const std::string name = path("lazy.idx");
    const Bytes original = pattern(8 * kPage, 2);
    PageCache cache;
    attach(cache, name, original, h.limit);
    const Bytes mark = {0xAA, 0xBB};
    ASSERT_TRUE(cache.write(2 * kPage + 10, mark.data(), mark.size()));
    ASSERT_TRUE(cache.write(6 * kPage - 1, mark.data(), mark.size()));  // pages 5 and 6
    EXPECT_EQ(read_file(name), original) << "written lazily";

    const Bytes outside = {0x11, 0x22, 0x33};
    change_on_disk(name, 3 * kPage + 5, outside);
    ASSERT_TRUE(cache.flush());
    Bytes expected = original;
    std::copy(mark.begin(), mark.end(), expected.begin() + 2 * kPage + 10);
    std::copy(mark.begin(), mark.end(), expected.begin() + 6 * kPage - 1);
    std::copy(outside.begin(), outside.end(), expected.begin() + 3 * kPage + 5);
    EXPECT_EQ(read_file(name), expected);

    change_on_disk(name, 2 * kPage, outside);
    ASSERT_TRUE(cache.flush());
    EXPECT_EQ(read_file(name)[2 * kPage], 0x11) << "a written page is clean again";
    cache.detach();
  }
}

// A file held whole is read at attach; one cached a few pages at a time
// reads a page when it is first wanted.
TEST_F(PageCacheTest, AFileHeldWholeIsReadInAtAttach) {
  struct Case {
    const char* what;
    int64_t size;
    int64_t limit;
    bool resident;
  };
  const Case kCases[] = {
      {"several runs under the limit", 2 * kRun + 5, PageCache::kDefaultResidentLimit, true},
      {"exactly the limit", 4 * kPage, 4 * kPage, true},
      {"one byte over the limit", 4 * kPage + 1, 4 * kPage, false},
      {"no limit", kPage, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string name = path("read-in.idx");
    const Bytes original = pattern(static_cast<size_t>(c.size), 3);
    PageCache cache;
    attach(cache, name, original, c.limit);
    EXPECT_EQ(cache.resident(), c.resident);
    const int64_t last = c.size - 1;
    change_on_disk(name, last, {0x5A});
    EXPECT_EQ(read_back(cache, last, 1)[0], c.resident ? original[last] : 0x5A);
    cache.detach();
  }
}

// A file held whole that outgrows the limit leaves memory: its changed
// pages are written then, as evictions, and the bytes stay what was written.
TEST_F(PageCacheTest, OutgrowingTheLimitWritesTheChangedPagesBack) {
  const std::string name = path("grow.idx");
  PageCache cache;
  attach(cache, name, {}, 4 * kPage);
  const Bytes first = pattern(4 * kPage, 4);
  ASSERT_TRUE(cache.write(0, first.data(), first.size()));
  EXPECT_TRUE(cache.resident());
  EXPECT_TRUE(read_file(name).empty());

  const Bytes more = pattern(kPage + 1, 5);
  ASSERT_TRUE(cache.write(4 * kPage, more.data(), more.size()));
  EXPECT_FALSE(cache.resident());
  EXPECT_EQ(read_file(name), first) << "the pages held in memory were written when it left";
  Bytes expected = first;
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(read_back(cache, 0, expected.size()), expected);
  ASSERT_TRUE(cache.flush());
  EXPECT_EQ(read_file(name), expected);
  cache.detach();
}

// Bytes nobody wrote read as zeros, in memory and in the file.
TEST_F(PageCacheTest, AWritePastTheEndLeavesZeros) {
  for (const Holding& h : kHoldings) {
    SCOPED_TRACE(h.what);
    const std::string name = path("hole.idx");
    PageCache cache;
    attach(cache, name, {9, 9, 9}, h.limit);
    const int64_t at = kRun + 2 * kPage + 7;  // beyond the first run
    ASSERT_TRUE(cache.write(at, "x", 1));
    Bytes expected(static_cast<size_t>(at + 1), 0);
    expected[0] = expected[1] = expected[2] = 9;
    expected[at] = 'x';
    EXPECT_EQ(read_back(cache, 0, expected.size()), expected);
    uint8_t beyond[4];
    EXPECT_EQ(cache.read(at, beyond, sizeof beyond), 1) << "no bytes past the end";
    ASSERT_TRUE(cache.flush());
    EXPECT_EQ(read_file(name), expected);
    cache.detach();
  }
}

// A file that cannot be written takes the writes in memory and fails every
// flush that would write them.
TEST_F(PageCacheTest, AFailedWriteBackIsReportedOnEveryFlush) {
  for (const Holding& h : kHoldings) {
    SCOPED_TRACE(h.what);
    const std::string name = path("readonly.idx");
    PageCache cache;
    attach(cache, name, pattern(kPage, 6), h.limit, O_RDONLY);
    ASSERT_TRUE(cache.write(10, "ab", 2));
    EXPECT_FALSE(cache.flush());
    EXPECT_FALSE(cache.flush());
    cache.detach();
    EXPECT_EQ(read_file(name), pattern(kPage, 6));
  }
}

}  // namespace
}  // namespace korvex
