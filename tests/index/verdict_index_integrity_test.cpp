// A damaged verdict record never answers for a file: whatever bytes of a
// record are changed, a lookup answers the verdict that was stored, or
// nothing (and the file is read again).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "index/verdict_index.h"
#include "judge/judge_stream.h"
#include "judge/midichecker.h"
#include "run/road.h"
#include "util/crc32c.h"
#include "zrdb/zrdb_test_files.h"

namespace korvex {
namespace {

using testing::Bytes;

TEST(Crc32c, KnownValues) {
  const std::string digits = "123456789";
  EXPECT_EQ(crc32c_extend(0, reinterpret_cast<const uint8_t*>(digits.data()), digits.size()),
            0xE3069283u);
  const uint8_t zeros[32] = {};
  EXPECT_EQ(crc32c_extend(0, zeros, sizeof zeros), 0x8A9136AAu);
  const auto* bytes = reinterpret_cast<const uint8_t*>(digits.data());
  EXPECT_EQ(crc32c_extend(crc32c_extend(0, bytes, 4), bytes + 4, 5), 0xE3069283u)
      << "a CRC continued over two pieces is the CRC of the whole";
  // The mask is part of every stored check: another rotation or offset
  // would keep writing and reading consistent, and every existing index
  // would stop answering.
  EXPECT_EQ(crc32c_mask(0), 0xA282EAD8u);
  EXPECT_EQ(crc32c_mask(1), 0xA284EAD8u);
  EXPECT_EQ(crc32c_mask(0xE3069283u), 0xC78AB0E5u);
  EXPECT_EQ(crc32c_mask(0xFFFFFFFFu), 0xA282EAD7u);
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>(i * 7);
  for (size_t size = 0; size <= text.size(); size += 13) {
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    EXPECT_EQ(crc32c_extend(5, data, size), crc32c_extend_bytewise(5, data, size)) << size;
  }
}

// The check each set of rules stores for one record, as the indexes on
// users' disks hold it: a change to what the check covers makes every one
// of them read again, so it must be made on purpose.
class RecordCheck : public testing::ScratchDir {
 protected:
  void TearDown() override {
    check_cache.write_back();
    testing::ScratchDir::TearDown();
  }

  CheckCache check_cache;
};

TEST_F(RecordCheck, IsPinnedForEverySetOfRules) {
  struct Case {
    VerdictRules rules;
    uint32_t check;
  };
  const Case kCases[] = {
      {{false, false}, 0x9F999F45},
      {{true, false}, 0x9D943B92},
      {{false, true}, 0xBF7C60F3},
      {{true, true}, 0xBD817DA4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << "-quick " << c.rules.framing_only << ", --strict " << c.rules.strict);
    ASSERT_EQ(check_cache.open_cache(path("pinned.idx").c_str(), kZrModeUpdate), kZrOk);
    check_cache.set_rules(c.rules);
    const char* stored_path = "songs/abc.mid";
    if (check_cache.find_result(stored_path) == 0) {
      ASSERT_EQ(check_cache.add_result(stored_path, 44, -10, "10 bytes garbage at end of file"),
                kZrOk);
    }
    CheckResult record(c.rules);
    ASSERT_EQ(record.attach(check_cache, check_cache.find_result(stored_path)), kZrOk);
    check_cache.update_result(record, stored_path, 44, -10, "10 bytes garbage at end of file");
    EXPECT_EQ(static_cast<uint32_t>(record.payload().get_long(CheckResult::kCheckOffset)), c.check);
    EXPECT_TRUE(record.intact());
    record.detach();
    ASSERT_EQ(check_cache.write_back(), kZrOk);
  }
}

TEST(Verdicts, OnlyWhatTheCheckerGives) {
  struct Case {
    int16_t code;
    const char* message;
    bool valid;
  };
  const Case kCases[] = {
      {kNoVerdict, "", true},
      {7, "unexpected end of file", true},
      {-10, "204 bytes garbage at end of file", true},
      {-2, "invalid note velocity used", true},
      {1, "any other error", true},
      {-30, "midi event larger than internal bufsize ignored", true},
      {-30, "unexpected end of file", true},  // the same text raised as a warning
      {0, "unexpected end of file", false},
      {-4106, "unexpected end of file", false},
      {8, "unexpected end of file", false},
      {kNoVerdict, "unexpected end of file", false},
      {7, "", false},
      {-10, "204 bytes garbage\nsongs/x.mid: unexpected end of file [Error(7)]", false},
      {-30, "tab\there", false},
      {-30, "delete\x7F", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(is_verdict(c.code, c.message), c.valid) << c.message;
}

struct Stored {
  const char* path;
  int32_t size;
  int16_t code;
  const char* message;
};

constexpr Stored kStored[] = {
    {"songs/a.mid", 1234, kNoVerdict, ""},
    {"songs/b.mid", 99, 7, "unexpected end of file"},
    {"songs/c.mid", 204, -10, "204 bytes garbage at end of file"},
    {"songs/d.mid", 500, -2, "invalid note velocity used"},
};

// An index holding kStored, made by the cache itself, and lookups in damaged
// copies of it through the road's own look_up.
class IntegrityTest : public testing::ScratchDir {
 protected:
  int open_fresh(const std::string& name) {
    return check_cache.open_cache(name.c_str(), kZrModeUpdate);
  }

  void SetUp() override {
    testing::ScratchDir::SetUp();
    const std::string name = path("made.idx");
    ASSERT_EQ(open_fresh(name), kZrOk);
    for (const Stored& s : kStored) {
      ASSERT_EQ(check_cache.add_result(s.path, s.size, s.code, s.message), kZrOk);
    }
    ASSERT_EQ(check_cache.write_back(), kZrOk);
    made_ = testing::read_file(name);
  }
  void TearDown() override {
    check_cache.write_back();
    testing::ScratchDir::TearDown();
  }

  // Where the record of `stored` begins in the made index: its block header.
  size_t record_of(const Stored& stored) const {
    const std::string key(stored.path, std::strlen(stored.path) + 1);
    const auto at = std::search(made_.begin(), made_.end(), key.begin(), key.end());
    EXPECT_NE(at, made_.end());
    return static_cast<size_t>(at - made_.begin()) - CheckResult::kPathOffset - kZrBlockHeaderSize;
  }

  // Opens the damaged index and looks every stored path up: the count of
  // answers that differ from what was stored, and how many answered.
  struct Outcome {
    int false_answers = 0;
    int answers = 0;
  };
  Outcome look_up_all(const Bytes& damaged) {
    const std::string name = path("damaged.idx");
    testing::write_file(name, damaged);
    Outcome outcome;
    if (open_fresh(name) != kZrOk) return outcome;
    for (const Stored& s : kStored) {
      const CacheAnswer answer = look_up(check_cache, s.path, s.size, CheckOptions{});
      if (!answer.answers) continue;
      ++outcome.answers;
      if (answer.code != s.code || answer.message != s.message) ++outcome.false_answers;
    }
    check_cache.write_back();
    return outcome;
  }

  Bytes made_;
  // The run whose road concludes a file; its index is the one looked in.
  korvex::Run run_;
  CheckCache& check_cache = run_.index;
};

TEST_F(IntegrityTest, AnUndamagedIndexAnswersEveryFile) {
  const Outcome outcome = look_up_all(made_);
  EXPECT_EQ(outcome.answers, 4);
  EXPECT_EQ(outcome.false_answers, 0);
}

// Each damage to the record of c makes it absent; the other three answer.
TEST_F(IntegrityTest, TargetedDamageMakesTheRecordAbsent) {
  const size_t c = record_of(kStored[2]) + kZrBlockHeaderSize;
  const size_t b = record_of(kStored[1]) + kZrBlockHeaderSize;
  const size_t message = c + CheckResult::kMessageOffset;
  struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
  };
  const std::vector<Damage> kDamages = {
      {"a bit of the size", [&](Bytes& f) { f[c + 1] ^= 0x04; }},
      {"the size's top bit", [&](Bytes& f) { f[c + 3] ^= 0x80; }},
      {"a bit of the code", [&](Bytes& f) { f[c + 4] ^= 0x01; }},
      {"the code's high byte", [&](Bytes& f) { f[c + 5] ^= 0x10; }},
      {"a letter of the message", [&](Bytes& f) { f[message + 5] = 'x'; }},
      {"the message's NUL moved earlier", [&](Bytes& f) { f[message + 10] = 0; }},
      {"the message's NUL overwritten",
       [&](Bytes& f) { f[message + std::strlen(kStored[2].message)] = 'Z'; }},
      {"a newline in the message", [&](Bytes& f) { f[message + 3] = '\n'; }},
      {"a byte of the path", [&](Bytes& f) { f[c + CheckResult::kPathOffset + 6] = 'z'; }},
      {"a bit of the check", [&](Bytes& f) { f[c + CheckResult::kCheckOffset + 2] ^= 0x20; }},
      {"no check, as before checks were kept",
       [&](Bytes& f) { std::fill_n(f.begin() + c + CheckResult::kCheckOffset, 4, 0xDD); }},
      {"b's fields and check copied over c's",
       [&](Bytes& f) { std::copy_n(f.begin() + b, CheckResult::kPathOffset, f.begin() + c); }},
  };
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.what);
    Bytes damaged = made_;
    damage.apply(damaged);
    ASSERT_NE(damaged, made_);
    const Outcome outcome = look_up_all(damaged);
    EXPECT_EQ(outcome.false_answers, 0);
    EXPECT_EQ(outcome.answers, 3);
  }
}

// A record that is absent for its check is read again and rewritten where
// it lies; the next lookup answers from it.
TEST_F(IntegrityTest, AnAbsentRecordIsRewrittenInPlace) {
  Bytes damaged = made_;
  const size_t c = record_of(kStored[2]);
  damaged[c + kZrBlockHeaderSize + CheckResult::kCheckOffset] ^= 0xFF;
  testing::write_file(path("damaged.idx"), damaged);
  ASSERT_EQ(open_fresh(path("damaged.idx")), kZrOk);
  const CacheAnswer answer = look_up(check_cache, kStored[2].path, kStored[2].size, CheckOptions{});
  ASSERT_FALSE(answer.answers);
  ASSERT_EQ(answer.position, static_cast<int32_t>(c));
  FileWork work;
  work.judgement.outcome = FileJudgement::Outcome::judged;
  work.judgement.size = kStored[2].size;
  work.judgement.code = kStored[2].code;
  work.judgement.message = kStored[2].message;
  ::testing::internal::CaptureStdout();
  conclude_file(run_, kStored[2].path, answer.position, work, CheckOptions{});
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(check_cache.write_back(), kZrOk);
  EXPECT_EQ(testing::read_file(path("damaged.idx")), made_) << "the record as a new run makes it";
}

// One to three bits flipped anywhere in the records' fields, over many
// seeded variants: no lookup ever answers a verdict that was not stored.
TEST_F(IntegrityTest, BitFlipsInRecordsNeverGiveAFalseVerdict) {
  std::vector<std::pair<size_t, size_t>> fields;  // [begin, end) of each record's payload
  for (const Stored& s : kStored) {
    const size_t begin = record_of(s) + kZrBlockHeaderSize;
    fields.emplace_back(begin, begin + CheckResult::kPathOffset + std::strlen(s.path) + 1);
  }
  std::mt19937 random(20261226);
  int false_answers = 0;
  int answers = 0;
  constexpr int kVariants = 1200;
  for (int variant = 0; variant < kVariants; ++variant) {
    Bytes damaged = made_;
    const int flips = 1 + static_cast<int>(random() % 3);
    for (int k = 0; k < flips; ++k) {
      const auto& [begin, end] = fields[random() % fields.size()];
      damaged[begin + random() % (end - begin)] ^= static_cast<uint8_t>(1u << (random() % 8));
    }
    const Outcome outcome = look_up_all(damaged);
    false_answers += outcome.false_answers;
    answers += outcome.answers;
  }
  EXPECT_EQ(false_answers, 0);
  // Most flips hit one record or two: the others go on answering.
  EXPECT_GT(answers, kVariants * 2);
}

}  // namespace
}  // namespace korvex
