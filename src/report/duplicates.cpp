#include "report/duplicates.h"

#include <cstring>

namespace korvex {

namespace {

constexpr size_t kFirstSlots = 1024;
// The table's indexes are 32 bits wide: past 2^32 - 2 files a run keeps
// the groups it has.
constexpr size_t kMostEntries = UINT32_MAX - 1;

}  // namespace

void DuplicateGroups::add(std::string_view name, const Fingerprint& fingerprint) {
  if (entries_.size() >= kMostEntries) return;
  if ((distinct_ + 1) * 2 > slots_.size()) grow();
  const auto index = static_cast<uint32_t>(entries_.size());
  entries_.push_back({fingerprint, keep(name), static_cast<uint32_t>(name.size()), index});
  uint32_t& slot = slots_[find(fingerprint)];
  if (slot == 0) {
    ++distinct_;
  } else {
    Entry& last = entries_[slot - 1];
    if (last.next == slot - 1) ++groups_;  // a file alone until now
    ++duplicates_;
    entries_[index].next = last.next;
    last.next = index;
  }
  slot = index + 1;
}

// The fingerprint's halves are sums of well mixed hashes: its low half
// serves as the table's hash as it is.
size_t DuplicateGroups::find(const Fingerprint& fingerprint) const {
  const size_t mask = slots_.size() - 1;
  for (size_t at = fingerprint.low & mask;; at = (at + 1) & mask) {
    const uint32_t slot = slots_[at];
    if (slot == 0 || entries_[slot - 1].fingerprint == fingerprint) return at;
  }
}

void DuplicateGroups::grow() {
  std::vector<uint32_t> old = std::move(slots_);
  slots_.assign(old.empty() ? kFirstSlots : old.size() * 2, 0);
  for (const uint32_t slot : old) {
    if (slot != 0) slots_[find(entries_[slot - 1].fingerprint)] = slot;
  }
}

// A name's bytes, kept to the end of the run in blocks that are never
// moved; a name longer than a block gets one of its own.
const char* DuplicateGroups::keep(std::string_view name) {
  if (name.size() > kNameBlock) {
    blocks_.push_back(std::make_unique<char[]>(name.size()));
    std::memcpy(blocks_.back().get(), name.data(), name.size());
    return blocks_.back().get();
  }
  if (name.size() > blockleft_) {
    blocks_.push_back(std::make_unique<char[]>(kNameBlock));
    blockfree_ = blocks_.back().get();
    blockleft_ = kNameBlock;
  }
  char* kept = blockfree_;
  if (!name.empty()) std::memcpy(kept, name.data(), name.size());
  blockfree_ += name.size();
  blockleft_ -= name.size();
  return kept;
}

}  // namespace korvex
