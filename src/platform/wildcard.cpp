#include "platform/wildcard.h"

namespace korvex {
namespace {

char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_letter(char pattern_char, char name_char) {
  return pattern_char == '?' || fold_ascii(pattern_char) == fold_ascii(name_char);
}

// Greedy match with one backtrack point: on a mismatch the last `*` takes one
// more character. Linear in practice and never exponential, whatever the
// number of stars in the pattern.
bool glob_match(std::string_view pattern, std::string_view name) {
  size_t p = 0;
  size_t n = 0;
  size_t star = std::string_view::npos;
  size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() && same_letter(pattern[p], name[n])) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool has_wildcards(std::string_view pattern) {
  return pattern.find_first_of("*?") != std::string_view::npos;
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
  if (!has_wildcards(pattern)) return pattern == name;
  bool hidden = !name.empty() && name.front() == '.';
  if (hidden && pattern.front() != '.') return false;
  if (pattern == "*.*") return true;
  return glob_match(pattern, name);
}

}  // namespace korvex
