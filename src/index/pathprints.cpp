#include "index/pathprints.h"

#include <cstring>
#include <new>

namespace korvex {

namespace {

// A bucket that grows keeps a quarter more room than it uses.
int32_t grown(int32_t capacity) { return capacity + capacity / 4 + 4; }

// The most buckets whose prints are kept: 16 MB of their entries. The index
// korvex writes has 64,007; a damaged one may claim up to 2^31, whose table
// would take 32 GB, and is looked up record by record, as without prints.
constexpr int32_t kMostBuckets = 1 << 20;

}  // namespace

// FNV-1a over the bytes, then a final mix so that paths differing in one
// digit differ in the top byte as well.
void PathPrints::Digest::add(const char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    state_ ^= static_cast<uint8_t>(bytes[i]);
    state_ *= 16777619u;
  }
}

uint8_t PathPrints::Digest::print() const {
  uint32_t h = state_;
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return static_cast<uint8_t>(h >> 24);
}

uint8_t PathPrints::print_of(const char* path, size_t n) {
  Digest digest;
  digest.add(path, n);
  return digest.print();
}

const uint8_t* PathPrints::find(int32_t bucket, int32_t count) const {
  if (bucket < 0 || bucket >= bucket_count_) return nullptr;
  const Bucket& b = buckets_[static_cast<size_t>(bucket)];
  return b.count == count ? b.prints.get() : nullptr;
}

uint8_t* PathPrints::learn(int32_t bucket, int32_t buckets, int32_t count) {
  if (bucket < 0 || bucket >= buckets || count < 0 || buckets > kMostBuckets) return nullptr;
  if (buckets != bucket_count_) {
    buckets_.reset(new (std::nothrow) Bucket[static_cast<size_t>(buckets)]);
    bucket_count_ = buckets_ != nullptr ? buckets : 0;
    if (buckets_ == nullptr) return nullptr;
  }
  Bucket& b = buckets_[static_cast<size_t>(bucket)];
  b.count = -1;
  if (count > b.capacity || b.prints == nullptr) {
    b.prints.reset(new (std::nothrow) uint8_t[static_cast<size_t>(count) + 1]);
    b.capacity = b.prints != nullptr ? count + 1 : 0;
    if (b.prints == nullptr) return nullptr;
  }
  std::memset(b.prints.get(), 0, static_cast<size_t>(count));
  b.count = count;
  return b.prints.get();
}

void PathPrints::append(int32_t bucket, uint8_t print) {
  if (bucket < 0 || bucket >= bucket_count_) return;
  Bucket& b = buckets_[static_cast<size_t>(bucket)];
  if (b.count < 0) return;
  if (b.count == b.capacity) {
    const int32_t capacity = grown(b.capacity);
    uint8_t* more = new (std::nothrow) uint8_t[static_cast<size_t>(capacity)];
    if (more == nullptr) {
      forget(bucket);
      return;
    }
    std::memcpy(more, b.prints.get(), static_cast<size_t>(b.count));
    b.prints.reset(more);
    b.capacity = capacity;
  }
  b.prints[static_cast<size_t>(b.count++)] = print;
}

void PathPrints::forget(int32_t bucket) {
  if (bucket >= 0 && bucket < bucket_count_) buckets_[static_cast<size_t>(bucket)].count = -1;
}

void PathPrints::clear() {
  buckets_.reset();
  bucket_count_ = 0;
  described_end_ = 0;
}

}  // namespace korvex
