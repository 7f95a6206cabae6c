// Path prints: one byte per record of each bucket of the index, a digest of
// the record's stored path, kept in memory for the run. The index's hash
// spreads walked paths poorly, so that a bucket of a large collection holds
// tens of paths; a lookup compares its own print with the bucket's prints
// and looks at a record only where they agree, so that it costs a few bytes
// of memory instead of a visit to every record of its bucket.
//
// A bucket's prints are learnt from its records the first time a lookup
// meets it, and known only for the element count they were learnt or kept
// for. A print describes the bytes of a record, so whatever may place a new
// block over a described record drops every print (clear()).
#ifndef KORVEX_INDEX_PATHPRINTS_H
#define KORVEX_INDEX_PATHPRINTS_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace korvex {

class PathPrints {
 public:
  // A path's print, over its bytes as fed to add() in any number of pieces.
  class Digest {
   public:
    void add(const char* bytes, size_t n);
    uint8_t print() const;

   private:
    uint32_t state_ = 2166136261u;
  };
  static uint8_t print_of(const char* path, size_t n);

  // The prints of `bucket` when known for exactly `count` elements, else
  // null.
  const uint8_t* find(int32_t bucket, int32_t count) const;
  // Room for the `count` prints of `bucket` (of `buckets`), to be learnt
  // now; null when no memory is left for it, or for more buckets than a
  // sound index has.
  uint8_t* learn(int32_t bucket, int32_t buckets, int32_t count);
  // The bucket gained one element, of this print.
  void append(int32_t bucket, uint8_t print);
  void forget(int32_t bucket);
  void clear();

  // The furthest end of any record described; a block placed below it may
  // cover one.
  int64_t described_end() const { return described_end_; }
  void describe_up_to(int64_t end) {
    if (end > described_end_) described_end_ = end;
  }

 private:
  struct Bucket {
    std::unique_ptr<uint8_t[]> prints;
    int32_t count = -1;  // -1: not known
    int32_t capacity = 0;
  };

  std::unique_ptr<Bucket[]> buckets_;
  int32_t bucket_count_ = 0;
  int64_t described_end_ = 0;
};

}  // namespace korvex

#endif  // KORVEX_INDEX_PATHPRINTS_H
