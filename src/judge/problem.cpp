/*
 * Keeps a file's problems sorted by offset as they arrive and words them for the report. Both
 * searches of the list are binary and rely on that order. Once the list is full a new problem is
 * only counted, even if its offset would sort ahead of listed ones.
 */
#include "judge/problem.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

namespace korvex {

// The reader meets problems in file order but one: the header's own
// warnings come before the note about data in front of it, so a problem
// goes after every listed one that does not lie behind it.
void ProblemList::add(Problem problem) {
  // Tested before the limit, so that a repeat of a listed problem does not raise the omitted count
  // when the list is full.
  if (is_listed(problem)) return;
  if (listed_.size() >= kLimit) {
    ++omitted_;
    return;
  }
  // With offsets 0, 14, 14, 30 listed, a new 14 goes in just before 30, after its equals.
  const auto behind = std::upper_bound(
      listed_.begin(), listed_.end(), problem.where.offset,
      [](int32_t offset, const Problem& listed) { return offset < listed.where.offset; });
  listed_.insert(behind, std::move(problem));
}

bool ProblemList::is_listed(const Problem& problem) const {
  const Location& where = problem.where;
  auto listed = std::lower_bound(
      listed_.begin(), listed_.end(), where.offset,
      [](const Problem& listed, int32_t offset) { return listed.where.offset < offset; });
  for (; listed != listed_.end() && listed->where.offset == where.offset; ++listed) {
    // Tick and milliseconds are not compared: a difference in time alone does not make a new
    // problem.
    if (listed->is_error == problem.is_error && listed->code == problem.code &&
        listed->message == problem.message && listed->where.place == where.place &&
        listed->where.track == where.track) {
      return true;
    }
  }
  return false;
}

void ProblemList::clear() {
  listed_.clear();
  omitted_ = 0;
}

std::string describe_location(const Location& where) {
  char text[128];
  int n = 0;
  switch (where.place) {
    case Place::before_header: n = std::snprintf(text, sizeof text, "before the header"); break;
    case Place::header: n = std::snprintf(text, sizeof text, "header"); break;
    case Place::track: n = std::snprintf(text, sizeof text, "track %d", where.track); break;
    case Place::after_tracks: n = std::snprintf(text, sizeof text, "after the last track"); break;
  }
  // n is the length so far, so each piece starts on the last one's terminator; the longest result,
  // 20 + 31 + 32 = 83 characters, fits the buffer.
  n += std::snprintf(text + n, sizeof text - n, ", byte %" PRId32 " (0x%" PRIX32 ")", where.offset,
                     static_cast<uint32_t>(where.offset));
  if (where.timed) {
    std::snprintf(text + n, sizeof text - n, ", tick %" PRIu32 ", %" PRIu32 " ms", where.tick,
                  where.millis);
  }
  return text;
}

std::string problem_line(const Problem& problem) {
  return "  " + describe_location(problem.where) +
         (problem.is_error ? ": error: " : ": warning: ") + problem.message + " [" +
         std::to_string(problem.code) + "]\n";
}

std::string omitted_line(uint64_t omitted) {
  return "  ... " + std::to_string(omitted) +
         (omitted == 1 ? " more problem\n" : " more problems\n");
}

}  // namespace korvex
