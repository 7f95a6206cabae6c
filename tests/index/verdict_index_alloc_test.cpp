// A lookup in an index held whole reads its records in place: once the path
// prints of its buckets are known, finding a record and reading the fields
// of its answer allocate nothing. Every allocation of this test binary
// passes through the counting operator new below.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "index/verdict_index.h"
#include "zrdb/zrdb_test_files.h"

namespace {

std::atomic<long> allocations{0};

void* counted(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void* operator new(size_t size) {
  if (void* memory = counted(size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }

namespace korvex {
namespace {

class CheckCacheAllocationTest : public testing::ScratchDir {};

TEST_F(CheckCacheAllocationTest, ALookupInAnIndexHeldWholeAllocatesNothing) {
  // Paths spread over many buckets, a bucket shared by many paths, and
  // paths never stored; verdicts with and without a message.
  std::vector<std::string> stored;
  std::map<uint32_t, std::vector<std::string>> buckets;
  size_t crowded = 0;
  for (int i = 0; crowded < 40; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "music/album%02d/song-%06d.mid", i % 37, i);
    auto& same = buckets[HashIndex::key_hash(text) % kCheckCacheBuckets];
    same.emplace_back(text);
    if (i < 300 || same.size() > 1) stored.emplace_back(text);
    crowded = std::max(crowded, same.size());
  }
  std::vector<std::string> absent;
  for (int i = 0; i < 50; ++i) absent.push_back(stored[static_cast<size_t>(i)] + ".bak");
  const std::string name = path("held.idx");
  {
    CheckCache cache;
    ASSERT_EQ(cache.open_cache(name.c_str(), kZrModeUpdate), kZrOk);
    for (size_t i = 0; i < stored.size(); ++i) {
      const char* message = i % 3 == 0 ? "11 bytes garbage at end of file" : "";
      ASSERT_EQ(cache.add_result(stored[i].c_str(), static_cast<int32_t>(i), -10, message), kZrOk);
    }
    ASSERT_EQ(cache.write_back(), kZrOk);
  }

  CheckCache cache;
  ASSERT_EQ(cache.open_cache(name.c_str(), kZrModeUpdate), kZrOk);
  std::vector<std::string> paths = stored;
  paths.insert(paths.end(), absent.begin(), absent.end());
  // The first round learns the prints of the buckets; the buffer cache is
  // then emptied, so that the second round finds nothing loaded.
  std::vector<int32_t> first;
  for (const std::string& p : paths) first.push_back(cache.find_result(p.c_str()));
  cache.evict_until(UINT32_MAX);

  std::vector<int32_t> found(paths.size());
  std::vector<CheckCache::StoredVerdict> verdicts(paths.size());
  const long before = allocations.load();
  for (size_t i = 0; i < paths.size(); ++i) {
    found[i] = cache.find_result(paths[i].c_str());
    cache.view_result(found[i], verdicts[i]);
  }
  EXPECT_EQ(allocations.load() - before, 0);
  int loaded = 0;
  for (uint16_t i = 0; i < cache.slot_count(); ++i) loaded += cache.slot(i) != nullptr;
  EXPECT_EQ(loaded, 1) << "only the hash index stays loaded";

  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    EXPECT_EQ(found[i], first[i]);
    if (i >= stored.size()) {
      EXPECT_EQ(found[i], 0);
      continue;
    }
    CheckResult record;
    ASSERT_EQ(record.attach(cache, found[i]), kZrOk);
    EXPECT_STREQ(record.path(), paths[i].c_str());
    ASSERT_TRUE(verdicts[i].intact);
    EXPECT_EQ(verdicts[i].size, record.size());
    EXPECT_EQ(verdicts[i].code, record.code());
    EXPECT_STREQ(verdicts[i].message, record.message());
  }
}

}  // namespace
}  // namespace korvex
