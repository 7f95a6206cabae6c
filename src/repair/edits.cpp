/*
 * Lays out a mended copy from a list of edits. copy_pieces goes through the sorted edits once and
 * yields stretches of the original alternating with written bytes as the edits require;
 * apply_edits joins them into one string, while CopyReader finds the pieces under a requested
 * range. The list has to be sorted first, because edits_fit rejects offsets that run backwards and
 * copy_pieces insists on that check.
 */
#include "repair/edits.h"

#include <algorithm>
#include <utility>

#include "util/check.h"
#include "util/endian.h"

namespace korvex {

namespace {

int order_at_offset(Edit::Action action) { return action == Edit::Action::append ? 0 : 1; }

}  // namespace

void sort_edits(EditList& edits) {
  // Stable, so that several appends at one offset keep the order in which they were added.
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
    // Testing at > size first keeps size - at from wrapping. With size 100, a cut of 10 at 90 fits
    // and an append at 100 may follow it, but a cut of 11 at 90 does not fit.
    if (at < done || at > size || covered > size - at) return false;
    // copy_pieces writes the field through a four-byte buffer and knows just these two widths.
    if (edit.action == Edit::Action::set && edit.length != 2 && edit.length != 4) return false;
    done = at + covered;
  }
  return true;
}

std::vector<CopyPiece> copy_pieces(const EditList& edits, int64_t size) {
  KORVEX_CHECK(size >= 0 && edits_fit(edits, static_cast<size_t>(size)), "EDITS");
  std::vector<CopyPiece> pieces;
  const auto original = [&](int64_t from, int64_t to) {
    if (to > from) pieces.push_back(CopyPiece{from, to - from, {}});
  };
  const auto written = [&](std::string bytes) {
    const auto length = static_cast<int64_t>(bytes.size());
    pieces.push_back(CopyPiece{-1, length, std::move(bytes)});
  };
  // For 10 bytes, a cut of 3 at 2 and an append of "ab" at 5 give original 0 to 2, "ab", then
  // original 5 to 10: 9 bytes.
  int64_t copied = 0;  // original bytes before this are done with
  for (const Edit& edit : edits) {
    const int64_t at = edit.offset;
    original(copied, at);
    copied = at;
    switch (edit.action) {
      // copied stays at the offset, so the original byte there follows the added ones.
      case Edit::Action::append: written(edit.added); break;
      case Edit::Action::cut: copied = at + edit.length; break;
      case Edit::Action::set: {
        uint8_t field[4];
        if (edit.length == 2) {
          store_be16(field, static_cast<uint16_t>(edit.new_value));
        } else {
          store_be32(field, edit.new_value);
        }
        written(
            std::string(reinterpret_cast<const char*>(field), static_cast<size_t>(edit.length)));
        copied = at + edit.length;
        break;
      }
    }
  }
  original(copied, size);
  return pieces;
}

std::string apply_edits(const std::string& original, const EditList& edits) {
  std::string copy;
  for (const CopyPiece& piece : copy_pieces(edits, static_cast<int64_t>(original.size()))) {
    if (piece.from < 0) {
      copy += piece.bytes;
    } else {
      copy.append(original, static_cast<size_t>(piece.from), static_cast<size_t>(piece.length));
    }
  }
  return copy;
}

CopyReader::CopyReader(std::vector<CopyPiece> pieces, ReadOriginal original)
    : pieces_(std::move(pieces)), original_(std::move(original)) {
  starts_.reserve(pieces_.size());
  for (const CopyPiece& piece : pieces_) {
    // Pieces of 2, 2 and 5 bytes start at 0, 2 and 4, and size_ ends at 9.
    starts_.push_back(size_);
    size_ += piece.length;
  }
}

int64_t CopyReader::read(int64_t at, char* out, size_t length) const {
  if (at < 0 || at >= size_ || length == 0) return 0;
  // The last piece that begins at or before `at`.
  size_t index =
      static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin()) -
      1;
  int64_t done = 0;
  while (index < pieces_.size() && static_cast<size_t>(done) < length) {
    const CopyPiece& piece = pieces_[index];
    // Nonzero only in the first piece read. With starts 0, 2 and 4, reading 4 bytes at 3 takes 1
    // byte from inside the second piece, then 3 from the start of the third.
    const int64_t inside = at + done - starts_[index];
    const int64_t take =
        std::min<int64_t>(piece.length - inside, static_cast<int64_t>(length) - done);
    if (piece.from < 0) {
      piece.bytes.copy(out + done, static_cast<size_t>(take), static_cast<size_t>(inside));
    } else if (!original_(piece.from + inside, out + done, static_cast<size_t>(take))) {
      // Bytes of earlier pieces may already be in `out`, but their count is not reported.
      return -1;
    }
    done += take;
    ++index;
  }
  return done;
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
