// Standard output, where the findings go: verdict lines, --all lists and
// --json objects. Every write is checked, so that a failure is never taken
// for success. A reader that went away (EPIPE) or any other failure (a full
// disk) makes the run stop at its next poll point, as a stop signal does,
// and from then on nothing more is written. One Findings serves a run
// (run/run.h); main thread only.
#ifndef KORVEX_REPORT_OUTPUT_H
#define KORVEX_REPORT_OUTPUT_H

#include <string_view>

namespace korvex {

class Console;

class Findings {
 public:
  // `console` blanks its progress line before a write where standard output
  // is the terminal too.
  explicit Findings(Console& console) : console_(console) {}
  Findings(const Findings&) = delete;
  Findings& operator=(const Findings&) = delete;

  void write(std::string_view text);

  // Pushes whatever is buffered out to the system: true when every finding
  // written so far got there. The index stores a verdict only after this,
  // so that it holds exactly the verdicts that were told.
  bool flush();

  // Flushes and closes standard output at the end of the run: 0, or the
  // errno of the first failure to write that was not a broken pipe.
  int close();

 private:
  void note_failure(int error_number);

  Console& console_;
  bool failed_ = false;
  int failure_error_ = 0;  // errno of the first failure other than EPIPE
  bool pending_ = false;   // written since the last flush
};

}  // namespace korvex

#endif  // KORVEX_REPORT_OUTPUT_H
