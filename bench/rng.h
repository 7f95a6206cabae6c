// A fixed pseudo-random generator for the benchmark data. The standard
// distributions are not specified bit for bit, so a seed would not give the
// same corpus on every compiler and library; splitmix64 and the integer
// distributions below do, and no floating point is involved.
#ifndef KORVEX_BENCH_RNG_H
#define KORVEX_BENCH_RNG_H

#include <cstdint>

namespace korvex::bench {

class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}

  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // 0 .. n - 1; n must not be 0.
  uint32_t below(uint32_t n) { return static_cast<uint32_t>((next() >> 32) * n >> 32); }
  // low .. high, both included.
  int between(int low, int high) { return low + static_cast<int>(below(high - low + 1)); }
  // True `percent` times in a hundred.
  bool percent(uint32_t percent) { return below(100) < percent; }

 private:
  uint64_t state_;
};

// A seed for item `index` of a run seeded with `seed`: every file has its own
// stream, so a file does not change when the corpus grows.
inline uint64_t item_seed(uint64_t seed, uint64_t index) {
  Rng mix(seed ^ (index * 0xD1B54A32D192ED03u));
  return mix.next();
}

}  // namespace korvex::bench

#endif  // KORVEX_BENCH_RNG_H
