// Where a problem of a file lies, and the list of every problem met while a
// file is read. A list is a plain value: it is built while one file is read
// and handed on to whoever prints it.
#ifndef KORVEX_JUDGE_PROBLEM_H
#define KORVEX_JUDGE_PROBLEM_H

#include <cstdint>
#include <string>
#include <vector>

namespace korvex {

enum class Place : uint8_t {
  before_header,  // data in front of the header chunk
  header,         // the header chunk, or where it was looked for
  track,          // a track chunk or one of its events
  after_tracks,   // data after the last track
};

struct Location {
  Place place = Place::header;
  uint16_t track = 0;   // counted from 1; meaningful only in Place::track
  int32_t offset = 0;   // file offset where the event or chunk begins
  bool timed = false;   // an event inside a track: tick and ms are set
  uint32_t tick = 0;    // track time of the event
  uint32_t millis = 0;  // the same in whole milliseconds
};

struct Problem {
  bool is_error = false;
  int16_t code = 0;  // the rank the message gets
  std::string message;
  Location where;
};

// Keeps the first kLimit problems of a file, in the order of their offsets
// (of equal offsets, in the order met), and counts the rest, so that a file
// with a warning on every event costs bounded memory. A problem met again
// (the same kind, code and message at the same place) is kept once: the
// reader may tell of one end of file from several reads that meet it.
class ProblemList {
 public:
  static constexpr size_t kLimit = 100;

  void add(Problem problem);
  void clear();

  const std::vector<Problem>& listed() const { return listed_; }
  uint64_t omitted() const { return omitted_; }

 private:
  bool is_listed(const Problem& problem) const;

  std::vector<Problem> listed_;
  uint64_t omitted_ = 0;
};

// "track 2, byte 6719 (0x1A3F), tick 1920, 2000 ms", "header, byte 0 (0x0)".
std::string describe_location(const Location& where);

// "  <location>: warning: <message> [<code>]\n", as --all prints it.
std::string problem_line(const Problem& problem);

// The line after the listed ones when some were left out.
std::string omitted_line(uint64_t omitted);

}  // namespace korvex

#endif  // KORVEX_JUDGE_PROBLEM_H
