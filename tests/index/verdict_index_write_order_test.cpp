// The order in which a changed verdict reaches the index file: a crash
// after any write must never leave a new size beside an old verdict.
#include <gtest/gtest.h>

#include <string>

#include "index/verdict_index.h"
#include "judge/midichecker.h"
#include "support/temp_dir.h"
#include "util/endian.h"

namespace korvex {
namespace {

struct StoredRecord {
  int32_t size;
  int16_t code;
  std::string message;
};

// The record of `path` as the file itself holds it, whatever is cached.
StoredRecord stored(const std::string& file, const std::string& path) {
  const size_t key = file.find(path + '\0');
  EXPECT_NE(key, std::string::npos) << path;
  if (key == std::string::npos) return {};
  const auto* payload =
      reinterpret_cast<const uint8_t*>(file.data()) + key - CheckResult::kPathOffset;
  return {static_cast<int32_t>(load_le32(payload)), static_cast<int16_t>(load_le16(payload + 4)),
          reinterpret_cast<const char*>(payload + CheckResult::kMessageOffset)};
}

class WriteOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CheckCache cache;
    ASSERT_EQ(cache.open_cache(name_.c_str(), kZrModeUpdate), kZrOk);
    ASSERT_EQ(cache.add_result("song.mid", 100, kNoVerdict, ""), kZrOk);
    ASSERT_EQ(cache.write_back(), kZrOk);
  }

  // update_result on the stored record; what the file holds right after it
  // and after the run has written everything back.
  std::pair<StoredRecord, StoredRecord> update(int32_t size, int16_t code, const char* message) {
    CheckCache cache;
    EXPECT_EQ(cache.open_cache(name_.c_str(), kZrModeUpdate), kZrOk);
    CheckResult record;
    EXPECT_EQ(record.attach(cache, cache.find_result("song.mid")), kZrOk);
    cache.update_result(record, "song.mid", size, code, message);
    const StoredRecord during = stored(dir_.read("idx"), "song.mid");
    record.detach();
    EXPECT_EQ(cache.write_back(), kZrOk);
    return {during, stored(dir_.read("idx"), "song.mid")};
  }

  test_support::TempDir dir_;
  std::string name_ = dir_ / "idx";
};

TEST_F(WriteOrderTest, ANewVerdictReachesTheFileUnderNoSizeBeforeItsSize) {
  const auto [during, after] = update(120, 7, "unexpected end of file");
  EXPECT_EQ(during.size, CheckResult::kNoSize) << "no lookup can take the half-made record";
  EXPECT_EQ(during.code, 7);
  EXPECT_EQ(during.message, "unexpected end of file");
  EXPECT_EQ(after.size, 120);
  EXPECT_EQ(after.code, 7);
  EXPECT_EQ(after.message, "unexpected end of file");
}

TEST_F(WriteOrderTest, TheSameVerdictUnderANewSizeIsWrittenOnlyAtTheEnd) {
  const auto [during, after] = update(120, kNoVerdict, "");
  EXPECT_EQ(during.size, 100) << "a new size beside the same verdict is true at any moment";
  EXPECT_EQ(after.size, 120);
  EXPECT_EQ(after.code, kNoVerdict);
}

}  // namespace
}  // namespace korvex
