// Standard error: the progress line, shown only on a terminal, and every
// other line korvex writes there (unreadable files and directories, index
// messages, notices), which are written whatever standard error is. All of
// it goes through here, so that no line has progress text in front of it.
// One Console serves a run (run/run.h); main thread only.
#ifndef KORVEX_REPORT_CONSOLE_H
#define KORVEX_REPORT_CONSOLE_H

#include <chrono>
#include <string_view>

namespace korvex {

class Console {
 public:
  // Shows `text` (a path or pattern, shown as shown_text gives it) as the
  // progress line, when standard error is a terminal: cut to the terminal's
  // width so that it never wraps, blanks after it to the end of the line, and
  // a carriage return. Redrawn at most 25 times a second; a line that comes
  // sooner is not shown.
  void print_progress(std::string_view text);

  // Blanks out the progress line, the whole width of the terminal, when one
  // is showing.
  void clear_progress();

  // Writes `line` (ending in a newline) on standard error, after blanking out
  // the progress line.
  void print_diagnostic(std::string_view line);

  // Called before anything is written on standard output: where that is the
  // terminal too, the progress line is blanked out first, so that no tail of
  // it is left standing after a shorter line.
  void before_standard_output();

 private:
  using Clock = std::chrono::steady_clock;

  void look_at_streams();

  bool looked_ = false;  // whether the two streams below were looked at
  bool error_is_terminal_ = false;
  bool output_is_terminal_ = false;
  bool showing_ = false;  // a progress line stands on the terminal
  Clock::time_point last_drawn_{};
};

}  // namespace korvex

#endif  // KORVEX_REPORT_CONSOLE_H
