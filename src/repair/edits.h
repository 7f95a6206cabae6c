// A mended copy as edits against the original bytes: a cut removes bytes, a
// set overwrites a big-endian field, an append puts new bytes in front of the
// byte at its offset. Every byte no edit touches is copied unchanged, so the
// copy is the original with its edits applied in file order.
#ifndef KORVEX_REPAIR_EDITS_H
#define KORVEX_REPAIR_EDITS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plenkor/problem_kind.h"

namespace korvex {

struct Edit {
  enum class Action : uint8_t { cut, set, append };
  Action action = Action::cut;
  int32_t offset = 0;  // in the original file
  // cut: the bytes removed; set: the field's width (2 or 4); append: the
  // bytes added.
  int32_t length = 0;
  uint32_t old_value = 0;  // set only
  uint32_t new_value = 0;  // set only
  std::string added;       // append only: the bytes
  // What was wrong, for the report ("data after the last track"), and its
  // kind; none where the checker reports nothing of it (a track without an
  // end-of-track event).
  std::string why;
  plenkor::ProblemKind kind = plenkor::ProblemKind::none;
  // set only: which field ("track 2 length").
  std::string field;
};

using EditList = std::vector<Edit>;

// The edits in the order they apply: by offset, an append before a cut or
// set at the same offset. Edits never overlap.
void sort_edits(EditList& edits);

// One stretch of a copy, in order: bytes of the original, or bytes an edit
// writes (an append's, a set field's).
struct CopyPiece {
  int64_t from = -1;  // in the original; -1 for `bytes`
  int64_t length = 0;
  std::string bytes;
};

// The copy that `edits` (sorted, fitting an original of `size` bytes) make,
// as pieces: what a copy is, streamed from its original or built whole.
std::vector<CopyPiece> copy_pieces(const EditList& edits, int64_t size);

// `original` with `edits` (sorted) applied.
std::string apply_edits(const std::string& original, const EditList& edits);

// The bytes of a copy at any position, read from its original a piece at a
// time, so that a copy of any size takes no more memory than its edits.
class CopyReader {
 public:
  // Reads `length` bytes of the original at `from` into `out`: false when
  // they cannot be had.
  using ReadOriginal = std::function<bool(int64_t from, char* out, size_t length)>;

  CopyReader(std::vector<CopyPiece> pieces, ReadOriginal original);

  int64_t size() const { return size_; }
  // Up to `length` bytes of the copy from `at` into `out`: how many, 0 at
  // its end, -1 when the original cannot be read.
  int64_t read(int64_t at, char* out, size_t length) const;

 private:
  std::vector<CopyPiece> pieces_;
  std::vector<int64_t> starts_;  // of each piece in the copy
  ReadOriginal original_;
  int64_t size_ = 0;
};

// Whether `edits`, in file order, each lie inside an original of `size`
// bytes and begin where the one before ends or later: what apply_edits
// needs. A damaged file's lengths may lead the mender to edits that do not.
bool edits_fit(const EditList& edits, size_t size);

const char* action_name(Edit::Action action);

}  // namespace korvex

#endif  // KORVEX_REPAIR_EDITS_H
