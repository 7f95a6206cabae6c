/*
 * Collects the problems found in a file up to a fixed limit and turns them into indented report
 * lines. Past the limit problems are only counted, and omitted_line words that count.
 */
#include "checker/problem.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

namespace korvex {

void ProblemList::add(Problem problem) {
  if (listed_.size() < kLimit) {
    listed_.push_back(std::move(problem));
  } else {
    ++omitted_;
  }
}

void ProblemList::clear() {
  listed_.clear();
  omitted_ = 0;
}

std::string describe_location(const Location& where) {
  // The longest text takes 80 of the 128 bytes, so `n` stays inside the buffer as each piece is
  // appended. Track 3 at offset 255 gives "track 3, byte 255 (0xFF)"; a timed one adds, say, ",
  // tick 480, 500 ms".
  char text[128];
  int n = 0;
  switch (where.place) {
    case Place::before_header: n = std::snprintf(text, sizeof text, "before the header"); break;
    case Place::header: n = std::snprintf(text, sizeof text, "header"); break;
    case Place::track: n = std::snprintf(text, sizeof text, "track %d", where.track); break;
    case Place::after_tracks: n = std::snprintf(text, sizeof text, "after the last track"); break;
  }
  n += std::snprintf(text + n, sizeof text - n, ", byte %" PRId32 " (0x%" PRIX32 ")", where.offset,
                     static_cast<uint32_t>(where.offset));
  if (where.timed) {
    std::snprintf(text + n, sizeof text - n, ", tick %" PRIu32 ", %" PRIu32 " ms", where.tick,
                  where.millis);
  }
  return text;
}

std::string problem_line(const Problem& problem) {
  return "  " + describe_location(problem.where) + (problem.is_error ? ": error: " : ": warning: ") +
         problem.message + " [" + std::to_string(problem.code) + "]\n";
}

std::string omitted_line(uint64_t omitted) {
  return "  ... " + std::to_string(omitted) + (omitted == 1 ? " more problem\n" : " more problems\n");
}

}  // namespace korvex
