// The files with the same notes (--duplicates), gathered on the main thread
// as their verdicts are reported, in walk order, and told as groups at the
// end of the run. A file is kept as its fingerprint and its reported name
// alone: an entry of 32 bytes, the name's bytes in blocks of their own, and
// a table of 8 to 16 bytes per distinct fingerprint (24 for a moment while
// it grows), so at most 56 bytes a file beyond its name: a million files
// take some 50 MB beside their names.
#ifndef KORVEX_REPORT_DUPLICATES_H
#define KORVEX_REPORT_DUPLICATES_H

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "judge/fingerprint.h"

namespace korvex {

class DuplicateGroups {
 public:
  // A file with notes, after every file added before it.
  void add(std::string_view name, const Fingerprint& fingerprint);

  // Groups of two or more files with one fingerprint, and the files beyond
  // the first of each.
  uint64_t groups() const { return groups_; }
  uint64_t duplicates() const { return duplicates_; }

  // The names of each group, in walk order, the groups in the order of their
  // first files.
  template <class Each>
  void for_each_group(Each each) const {
    std::vector<std::string_view> names;
    for (uint32_t index = 0; index < entries_.size(); ++index) {
      const Entry& entry = entries_[index];
      const uint32_t last = slots_[find(entry.fingerprint)] - 1;
      const uint32_t first = entries_[last].next;
      // Only a group's first file begins it; a file alone is no group.
      if (first != index || last == index) continue;
      names.clear();
      for (uint32_t at = first;;) {
        names.push_back(name_of(entries_[at]));
        at = entries_[at].next;
        if (at == first) break;
      }
      each(names);
    }
  }

 private:
  // The files of one fingerprint form a ring in walk order: each entry's
  // `next` is the following file of its group, the last one's the first.
  struct Entry {
    Fingerprint fingerprint;
    const char* name;
    uint32_t length;
    uint32_t next;
  };
  static constexpr size_t kNameBlock = 64 * 1024;

  // The slot of `fingerprint` in slots_: the one holding it, or the empty
  // one where it goes.
  size_t find(const Fingerprint& fingerprint) const;
  void grow();
  const char* keep(std::string_view name);
  static std::string_view name_of(const Entry& entry) { return {entry.name, entry.length}; }

  std::deque<Entry> entries_;
  // Open addressing: the index + 1 of the last entry of each fingerprint,
  // 0 for none; a power of two, at most half full.
  std::vector<uint32_t> slots_;
  uint64_t distinct_ = 0;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t blockleft_ = 0;
  char* blockfree_ = nullptr;
  uint64_t groups_ = 0;
  uint64_t duplicates_ = 0;
};

}  // namespace korvex

#endif  // KORVEX_REPORT_DUPLICATES_H
