// Loop detection for chains of positions read from an index file (the free
// list, a list's directory pages). In a sound file every link leads to a
// position not seen before, so any revisit means the chain loops. Brent's
// method keeps one remembered position and moves it forward at every power
// of two steps: a loop is caught within about twice its length plus the
// lead-in, with no memory beyond two counters.
#ifndef KORVEX_ZRDB_CHAIN_GUARD_H
#define KORVEX_ZRDB_CHAIN_GUARD_H

#include <cstdint>

namespace korvex {

class ChainGuard {
 public:
  // True once the chain has come back to a position it passed: it loops.
  bool revisits(int32_t position) {
    if (remembering_ && position == remembered_) return true;
    if (++steps_ == horizon_) {
      remembered_ = position;
      remembering_ = true;
      horizon_ *= 2;
      steps_ = 0;
    }
    return false;
  }

 private:
  bool remembering_ = false;
  int32_t remembered_ = 0;
  uint64_t steps_ = 0;
  uint64_t horizon_ = 1;
};

}  // namespace korvex

#endif  // KORVEX_ZRDB_CHAIN_GUARD_H
