// Lookups in buckets shared by many paths: whatever the run did to the file
// (stores, reopening, updates, blocks placed over records), find_result
// answers what a look at every record of the bucket, in insertion order,
// answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "index/pathprints.h"
#include "index/verdict_index.h"
#include "zrdb/zrdb_test_files.h"

namespace korvex {
namespace {

class CheckCacheLookupTest : public testing::ScratchDir {
 protected:
  void SetUp() override {
    testing::ScratchDir::SetUp();
    name_ = path("lookup.idx");
    ASSERT_EQ(cache_.open_cache(name_.c_str(), kZrModeUpdate), kZrOk);
  }
  void TearDown() override {
    cache_.write_back();
    testing::ScratchDir::TearDown();
  }

  void reopen() {
    ASSERT_EQ(cache_.write_back(), kZrOk);
    ASSERT_EQ(cache_.open_cache(name_.c_str(), kZrModeUpdate), kZrOk);
  }

  int32_t add(const std::string& p, int32_t size = 100) {
    EXPECT_EQ(cache_.add_result(p.c_str(), size, -1, ""), kZrOk);
    return cache_.find_result(p.c_str());
  }

  // What a lookup that looks at every record of the bucket answers.
  int32_t every_record(const std::string& p) {
    HashIndex index;
    ListRecord list;
    if (index.attach(cache_, cache_.read_root()) != kZrOk ||
        list.attach(cache_, index.bucket_of(p.c_str())) != kZrOk) {
      return 0;
    }
    int32_t found = 0;
    list.visit(list.count(), [&](int32_t position) {
      CheckResult record;
      if (record.attach(cache_, position) == kZrOk && record.well_formed() &&
          std::strcmp(record.path(), p.c_str()) == 0) {
        found = position;
      }
      return found != 0;
    });
    return found;
  }

  void expect_lookups_as_every_record(const std::vector<std::string>& paths) {
    for (const std::string& p : paths) {
      EXPECT_EQ(cache_.find_result(p.c_str()), every_record(p)) << p;
    }
  }

  std::string name_;
  CheckCache cache_;
};

// `n` walked paths that fall into one bucket, as a large collection's do.
std::vector<std::string> paths_of_one_bucket(size_t n) {
  std::map<uint32_t, std::vector<std::string>> buckets;
  for (int i = 0;; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "music/artist%03d/album%02d/song-%06d.mid", i / 1000,
                  i / 100 % 10, i);
    auto& same = buckets[HashIndex::key_hash(text) % kCheckCacheBuckets];
    same.emplace_back(text);
    if (same.size() == n) return same;
  }
}

TEST_F(CheckCacheLookupTest, PathsOfOneBucketAreEachFoundByTheirOwnPath) {
  const std::vector<std::string> all = paths_of_one_bucket(80);
  const std::vector<std::string> stored(all.begin(), all.begin() + 60);
  const std::vector<std::string> absent(all.begin() + 60, all.end());
  std::set<int32_t> positions;
  for (const std::string& p : stored) {
    const int32_t position = add(p);
    EXPECT_NE(position, 0) << p;
    positions.insert(position);
  }
  EXPECT_EQ(positions.size(), stored.size());
  for (const std::string& p : absent) EXPECT_EQ(cache_.find_result(p.c_str()), 0) << p;
  std::string upper = stored[7];
  upper[0] = 'M';
  EXPECT_EQ(cache_.find_result(upper.c_str()), 0) << "letter case counts";
  expect_lookups_as_every_record(all);

  // Learnt again from the file, and unchanged by updates of the records.
  std::vector<int32_t> before;
  for (const std::string& p : stored) before.push_back(cache_.find_result(p.c_str()));
  reopen();
  for (size_t i = 0; i < stored.size(); i += 3) {
    CheckResult record;
    ASSERT_EQ(record.attach(cache_, cache_.find_result(stored[i].c_str())), kZrOk);
    ASSERT_EQ(cache_.update_result(record, stored[i].c_str(), 200, -2, "changed"), kZrOk);
  }
  for (size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(cache_.find_result(stored[i].c_str()), before[i]) << stored[i];
  }
  expect_lookups_as_every_record(all);
}

// The first record of a path in insertion order wins, whether the prints
// were kept during the run or learnt from the file.
TEST_F(CheckCacheLookupTest, TheFirstOfTwoRecordsOfAPathWins) {
  const std::vector<std::string> paths = paths_of_one_bucket(6);
  const int32_t first = add(paths[0]);
  add(paths[1]);
  ASSERT_EQ(cache_.add_result(paths[0].c_str(), 5, 1, "again"), kZrOk);
  add(paths[2]);
  EXPECT_EQ(cache_.find_result(paths[0].c_str()), first);
  reopen();
  EXPECT_EQ(cache_.find_result(paths[0].c_str()), first);
  expect_lookups_as_every_record(paths);
}

// A damaged header may put the end of the data below records the prints
// describe; a record stored there overwrites one the bucket still lists.
TEST_F(CheckCacheLookupTest, ARecordStoredOverAnotherIsFoundWhereItLies) {
  const std::vector<std::string> paths = paths_of_one_bucket(8);
  const int32_t overwritten = add(paths[0]);
  for (size_t i = 1; i < paths.size(); ++i) add(paths[i]);
  expect_lookups_as_every_record(paths);  // every print learnt
  ASSERT_EQ(cache_.flush_all(), kZrOk);
  ASSERT_EQ(cache_.seek(kZrEndOfDataField), kZrOk);
  ASSERT_EQ(cache_.write_long(overwritten), kZrOk);
  ASSERT_EQ(cache_.add_result(paths[5].c_str(), 7, 2, ""), kZrOk);
  EXPECT_EQ(cache_.find_result(paths[5].c_str()), overwritten);
  expect_lookups_as_every_record(paths);
}

// A record given back to the free list and taken by the next store.
TEST_F(CheckCacheLookupTest, ARecordStoredInAFreedExtentIsFoundWhereItLies) {
  const std::vector<std::string> paths = paths_of_one_bucket(8);
  const int32_t freed = add(paths[0]);
  for (size_t i = 1; i < paths.size(); ++i) add(paths[i]);
  expect_lookups_as_every_record(paths);
  {
    CheckResult record;
    ASSERT_EQ(record.attach(cache_, freed), kZrOk);
    ASSERT_EQ(record.remove(), kZrOk);
  }
  ASSERT_EQ(cache_.read_free_head(), freed);
  ASSERT_EQ(cache_.add_result(paths[5].c_str(), 7, 2, ""), kZrOk);
  EXPECT_EQ(cache_.find_result(paths[5].c_str()), freed);
  expect_lookups_as_every_record(paths);
}

// A record holds a path of at most 65,462 bytes (its length field counts
// 16 bits, 73 of them the fields before and the NUL). A longer path is
// never stored nor looked up, as a file too large to check is not, and its
// store is no failure of the run.
TEST_F(CheckCacheLookupTest, APathTooLongForARecordIsNeverStored) {
  struct Case {
    size_t length;
    bool stored;
  };
  const Case kCases[] = {
      {CheckResult::kLongestPath - 1, true},
      {CheckResult::kLongestPath, true},
      {CheckResult::kLongestPath + 1, false},
      {100000, false},
  };
  ASSERT_EQ(CheckResult::kLongestPath, 65462u);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.length);
    const std::string long_path = std::string(c.length - 4, 'p') + ".mid";
    ASSERT_EQ(cache_.add_result(long_path.c_str(), 100, -1, ""), kZrOk);
    EXPECT_EQ(cache_.find_result(long_path.c_str()) != 0, c.stored);
    reopen();
    EXPECT_EQ(cache_.find_result(long_path.c_str()) != 0, c.stored) << "after writing back";
  }
}

TEST(PathPrintsTest, PrintsOfOneBucketSpreadAndDoNotDependOnPieces) {
  const std::vector<std::string> paths = paths_of_one_bucket(60);
  std::set<uint8_t> prints;
  for (const std::string& p : paths) {
    const uint8_t print = PathPrints::print_of(p.data(), p.size());
    prints.insert(print);
    for (size_t cut = 0; cut <= p.size(); cut += 7) {
      PathPrints::Digest digest;
      digest.add(p.data(), cut);
      digest.add(p.data() + cut, p.size() - cut);
      EXPECT_EQ(digest.print(), print) << p << " cut at " << cut;
    }
  }
  // 60 draws from 256 values give about 53 different ones.
  EXPECT_GE(prints.size(), 45u);
}

TEST(PathPrintsTest, PrintsAreKnownForTheCountTheyWereKeptFor) {
  PathPrints prints;
  EXPECT_EQ(prints.find(3, 0), nullptr) << "nothing learnt";
  uint8_t* learnt = prints.learn(3, 10, 2);
  ASSERT_NE(learnt, nullptr);
  learnt[0] = 7;
  learnt[1] = 8;
  EXPECT_EQ(prints.find(3, 2), learnt);
  EXPECT_EQ(prints.find(3, 3), nullptr) << "the list has grown since";
  EXPECT_EQ(prints.find(4, 2), nullptr);
  for (int i = 0; i < 40; ++i) prints.append(3, static_cast<uint8_t>(i));
  const uint8_t* grown = prints.find(3, 42);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown[0], 7);
  EXPECT_EQ(grown[41], 39);
  prints.append(4, 1);
  EXPECT_EQ(prints.find(4, 1), nullptr) << "appending to an unknown bucket learns nothing";
  prints.forget(3);
  EXPECT_EQ(prints.find(3, 42), nullptr);
  ASSERT_NE(prints.learn(5, 10, 1), nullptr);
  prints.describe_up_to(500);
  prints.clear();
  EXPECT_EQ(prints.find(5, 1), nullptr);
  EXPECT_EQ(prints.described_end(), 0);
  EXPECT_EQ(prints.learn(10, 10, 1), nullptr) << "no such bucket";
}

// A damaged index claimed 805 million buckets, whose table of prints would
// have taken 12.9 GB: its lookups go without prints.
TEST(PathPrintsTest, NoPrintsAreKeptForMoreBucketsThanASoundIndexHas) {
  PathPrints prints;
  EXPECT_EQ(prints.learn(7, 805306368, 1), nullptr);
  EXPECT_EQ(prints.find(7, 1), nullptr);
  EXPECT_NE(prints.learn(7, 1 << 20, 1), nullptr) << "a million buckets still have prints";
}

}  // namespace
}  // namespace korvex
