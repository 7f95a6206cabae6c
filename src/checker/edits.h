// A mended copy as edits against the original bytes: a cut removes bytes, a
// set overwrites a big-endian field, an append puts new bytes in front of the
// byte at its offset. Every byte no edit touches is copied unchanged, so the
// copy is the original with its edits applied in file order.
#ifndef KORVEX_CHECKER_EDITS_H
#define KORVEX_CHECKER_EDITS_H

#include <cstdint>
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

// `original` with `edits` (sorted) applied.
std::string apply_edits(const std::string& original, const EditList& edits);

// Whether `edits`, in file order, each lie inside an original of `size`
// bytes and begin where the one before ends or later: what apply_edits
// needs. A damaged file's lengths may lead the mender to edits that do not.
bool edits_fit(const EditList& edits, size_t size);

const char* action_name(Edit::Action action);

}  // namespace korvex

#endif  // KORVEX_CHECKER_EDITS_H
