// The check-result cache: the index file named by "-f", remembering the
// verdict of every file by path and size across runs.
//
// An index file made by korvex holds, in the record database's format: the
// header, whose root is the HashIndex record (19 in a file korvex created);
// the HashIndex with 64007 buckets (page_slots 256, leaf_slots 251); for
// every non-empty bucket a ListRecord of shape 1 x 20 whose elements are the
// positions of CheckResult records in the order they were added; and one
// CheckResult per stored path. Records are overwritten in place and never
// resized, so the free list stays empty.
//
// CheckResult payload (block type 144, payload length = path length + 73):
//
//   offset  size             field
//   0       4                size: the file's size when its verdict was made
//   4       2                code: the verdict code
//   6       62               message: NUL-terminated, at most 61 characters;
//                            the bytes after its NUL are unspecified
//   68      4                check: the masked CRC-32C (util/crc32c.h) of
//                            bytes 0 to 5, the message with its NUL and the
//                            path with its NUL, and one byte more that
//                            names the rules the verdict was made by
//                            (VerdictRules::mark)
//   72      path length + 1  path: the key, NUL-terminated, as walked
//
// Offsets 6 to 71 were once one message area of 66 bytes, of which korvex
// never used more than 48: a record written before the check existed holds
// no valid one, and is read again once and rewritten.
#ifndef KORVEX_INDEX_VERDICT_INDEX_H
#define KORVEX_INDEX_VERDICT_INDEX_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "index/pathprints.h"
#include "platform/filelock.h"
#include "zrdb/zrdata.h"

namespace korvex {

inline constexpr uint8_t kCheckResultType = 144;
// 64007, a prime near 64000, spreads paths over the buckets.
inline constexpr int32_t kCheckCacheBuckets = 64007;

// The rules a verdict was made by. A record answers only a run of the same
// rules: -quick looks at the framing alone and misses what the events hold,
// --strict finds problems that a run without it does not look for, so no
// run's verdict is another's. The rules are part of the record's check, so a
// record of other rules fails it and is absent.
struct VerdictRules {
  bool framing_only = false;  // -quick
  bool strict = false;        // --strict
  bool facts = false;         // --facts, whose content problems no other run looks for

  // The byte the check covers after the path. Its top bit sets every record
  // apart from those of earlier versions, whose checks covered nothing for
  // the framing-only and the full rules alike ('S' for --strict): such a
  // record, which may hold a framing-only verdict, answers no run and is
  // read again once.
  constexpr uint8_t mark() const {
    return static_cast<uint8_t>(0x80 | (framing_only ? 0x01 : 0) | (strict ? 0x02 : 0) |
                                (facts ? 0x04 : 0));
  }
};

class CheckResult : public Record {
 public:
  explicit CheckResult(VerdictRules rules = {}) : rules_(rules) {}
  static constexpr uint16_t kMessageOffset = 6;
  static constexpr uint16_t kMessageArea = 62;  // 61 characters and a NUL
  static constexpr uint16_t kCheckOffset = 68;
  static constexpr uint16_t kPathOffset = 72;
  // The payload's length field has 16 bits: a longer path has no record,
  // and its file is judged in every run, as a file too large to check is.
  static constexpr size_t kLongestPath = UINT16_MAX - kPathOffset - 1;

  ~CheckResult() override;
  uint8_t type() const override;
  // Records of this class are made only by create_result.
  uint16_t length() const override;

  virtual int create_result(AllocFile& file, const char* path, int32_t size, int16_t code,
                            const char* message);
  virtual int set_fields(const char* path, int32_t size, int16_t code, const char* message);

  // The stored fields of the attached record; the texts live in the cached
  // payload and stay valid while the record stays attached.
  int32_t size() const;
  int16_t code() const;
  const char* message() const;
  const char* path() const;

  // Whether the attached payload can hold the layout above: both texts end
  // inside it. A damaged file may hold anything at a record's position.
  bool well_formed() const;
  // Whether the attached record is well formed and its check agrees with
  // its fields: only such a record may answer for a file.
  bool intact() const;
  // The same of a record's block read in place.
  static bool well_formed(const BlockView& block);
  bool intact(const BlockView& block) const;
  // Whether the attached record holds this verdict, its message cut as
  // set_fields stores it.
  bool holds_verdict(int16_t code, const char* message) const;

  // A size no walked file has: a record under it answers no lookup.
  static constexpr int32_t kNoSize = -1;

 private:
  static const char* stored_message(const char* message, char (&text)[kMessageArea]);
  static const uint8_t* stored_bytes(const DataBuffer& data);
  uint32_t check_of(const uint8_t* payload, size_t message_length, size_t path_length) const;

  VerdictRules rules_;
};

class CheckCache : public AllocFile {
 public:
  CheckCache();
  // Writes back every changed block and closes the file.
  ~CheckCache() override;

  // Opens the index file (in update mode creating it, locked against a second
  // run, and refusing anything but a regular file) and attaches the hash
  // index at its root, creating the index in a new or root-less file.
  int open(const char* name, int16_t mode) override;
  int open_cache(const char* name, int16_t mode) { return open(name, mode); }

  // The position of the record stored for exactly this path, or 0. An
  // index held whole in memory is read in place: a lookup then loads no
  // block into the buffer cache, copies nothing out of the file's pages
  // and allocates nothing, once the path prints of its bucket are known.
  int32_t find_result(const char* path);

  // What find_answer needs of a record, read in place.
  struct StoredVerdict {
    bool intact = false;  // CheckResult::intact under the cache's rules
    int32_t size = 0;     // the fields below are set only when intact
    int16_t code = 0;
    const char* message = nullptr;  // good until the index is next changed
  };
  // The CheckResult at `position` (found by find_result) read in place:
  // missing where a CheckResult would not attach, elsewhere when it is not
  // held in memory as one piece (attach a CheckResult then).
  BlockLook view_result(int32_t position, StoredVerdict& stored) const;
  // Stores nothing, and succeeds, for an empty path or one longer than
  // CheckResult::kLongestPath.
  int add_result(const char* path, int32_t size, int16_t code, const char* message);
  int update_result(CheckResult& result, const char* path, int32_t size, int16_t code,
                    const char* message);

  // Writes every changed block back, closes the file and gives up its
  // lock: 0, or the first
  // failure of the run to write the index (a full disk), so that a lost
  // verdict is never reported as success.
  int write_back();

  // Why open or write_back failed: the system's error text, "not an index
  // file", "in use by another run" or "not a regular file".
  const std::string& failure_reason() const { return failure_reason_; }

  // The rules of the verdicts stored and answered from now on.
  void set_rules(VerdictRules rules) { rules_ = rules; }
  VerdictRules rules() const { return rules_; }

  // The open index file, so that the walk never checks it.
  FileIdentity index_file() const { return lock_.identity(); }

 private:
  int32_t bucket_number(const char* path);
  int32_t plausible_count(int32_t count);
  int32_t scan_bucket(const char* path, int32_t bucket);
  bool scan_in_place(const char* path, int32_t bucket, int32_t& found);
  bool learn_in_place(const ListView& list, int32_t bucket, int32_t count, const uint8_t*& prints);
  bool print_in_place(int32_t position, uint8_t& print);
  BlockLook holds_path_in_place(int32_t position, const char* path, size_t key_size);
  BlockLook may_hold_in_place(int32_t position, const char* path, size_t key_size);
  const uint8_t* learn_prints(const ListRecord& list, int32_t bucket, int32_t count);
  uint8_t stored_print(int32_t position);
  bool holds_path(int32_t position, const char* path, size_t key_size);
  bool may_hold_path(int32_t position, const char* path, size_t key_size);
  int noted(int result);
  int failed(int result, const char* reason);

  HashIndex index_;
  PathPrints prints_;
  FileLock lock_;
  VerdictRules rules_;
  int write_failure_ = kZrOk;  // the first store that could not be written
  std::string failure_reason_;
};

}  // namespace korvex

#endif  // KORVEX_INDEX_VERDICT_INDEX_H
