/*
 * Puts byte edits in order, checks that they fit an original of a given size and builds the edited
 * copy in one forward pass. The list has to be sorted first, since the check and the pass both
 * walk it with a position that never moves back. apply_edits puts the list through edits_fit
 * before copying, and its offset arithmetic relies on that.
 */
#include "checker/edits.h"

#include <algorithm>

#include "util/check.h"
#include "util/endian.h"

namespace korvex {

namespace {

// A cut of 5 bytes at 10 moves the position to 15, so an append at 10 sorted after it would be
// refused.
int order_at_offset(Edit::Action action) { return action == Edit::Action::append ? 0 : 1; }

}  // namespace

void sort_edits(EditList& edits) {
  // Stable, so that several appends at one offset put their bytes in the copy in the order they
  // were listed.
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
    if (a.offset != b.offset) return a.offset < b.offset;
    return order_at_offset(a.action) < order_at_offset(b.action);
  });
}

bool edits_fit(const EditList& edits, size_t size) {
  size_t done = 0;  // original bytes before this are edited or copied
  for (const Edit& edit : edits) {
    if (edit.offset < 0 || edit.length < 0) return false;
    const auto at = static_cast<size_t>(edit.offset);
    const size_t covered =
        edit.action == Edit::Action::append ? 0 : static_cast<size_t>(edit.length);
    // The subtraction cannot wrap, since at > size is ruled out first. With size 20, a cut of 4
    // bytes at 18 fails, while an append at 20 passes.
    if (at < done || at > size || covered > size - at) return false;
    if (edit.action == Edit::Action::set && edit.length != 2 && edit.length != 4) return false;
    done = at + covered;
  }
  return true;
}

std::string apply_edits(const std::string& original, const EditList& edits) {
  KORVEX_CHECK(edits_fit(edits, original.size()), "EDITS");
  std::string copy;
  copy.reserve(original.size() + 16);
  size_t copied = 0;  // original bytes before this are done with
  for (const Edit& edit : edits) {
    const auto at = static_cast<size_t>(edit.offset);
    copy.append(original, copied, at - copied);
    copied = at;
    switch (edit.action) {
      case Edit::Action::append: copy += edit.added; break;
      case Edit::Action::cut: copied = at + static_cast<size_t>(edit.length); break;
      case Edit::Action::set: {
        uint8_t field[4];
        if (edit.length == 2) {
          store_be16(field, static_cast<uint16_t>(edit.new_value));
        } else {
          store_be32(field, edit.new_value);
        }
        copy.append(reinterpret_cast<const char*>(field), static_cast<size_t>(edit.length));
        copied = at + static_cast<size_t>(edit.length);
        break;
      }
    }
  }
  copy.append(original, copied, std::string::npos);
  return copy;
}

const char* action_name(Edit::Action action) {
  switch (action) {
    case Edit::Action::cut: return "cut";
    case Edit::Action::set: return "set";
    case Edit::Action::append: return "append";
  }
  return "cut";
}

}  // namespace korvex
