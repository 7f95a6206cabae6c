#include "report/console.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/terminal.h"
#include "report/shown_text.h"

namespace korvex {

namespace {

using Clock = std::chrono::steady_clock;

// As often as a progress meter needs; a walk may meet thousands of files a
// second, and every line drawn is a write to the terminal.
constexpr Clock::duration kRedrawInterval = std::chrono::milliseconds(40);

struct Console {
  bool looked = false;  // whether the two streams below were looked at
  bool error_is_terminal = false;
  bool output_is_terminal = false;
  bool showing = false;  // a progress line stands on the terminal
  Clock::time_point last_drawn{};
};
Console console;

void look_at_streams() {
  if (console.looked) return;
  console.looked = true;
  console.error_is_terminal = is_terminal(STDERR_FILENO);
  console.output_is_terminal = is_terminal(STDOUT_FILENO);
}

void write_error(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

// The columns one character of an escaped text takes. A character beyond
// ASCII is taken as two, the most any takes, so that a line may end early
// but never wraps.
size_t character_length(std::string_view text, size_t at, int& columns) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    columns = 1;
    return 1;
  }
  columns = 2;
  size_t length = 1;
  while (length < 4 && at + length < text.size() &&
         (static_cast<unsigned char>(text[at + length]) & 0xC0) == 0x80) {
    ++length;
  }
  return length;
}

// The first characters of `text` that fit in `width` columns, and blanks to
// fill the rest.
std::string fitted(std::string_view text, int width) {
  std::string line;
  int used = 0;
  for (size_t at = 0; at < text.size();) {
    int columns = 0;
    const size_t length = character_length(text, at, columns);
    if (used + columns > width) break;
    line.append(text, at, length);
    used += columns;
    at += length;
  }
  line.append(static_cast<size_t>(width - used), ' ');
  return line;
}

}  // namespace

void print_progress(std::string_view text) {
  look_at_streams();
  if (!console.error_is_terminal) return;
  const Clock::time_point now = Clock::now();
  if (now - console.last_drawn < kRedrawInterval) return;
  console.last_drawn = now;
  write_error(fitted(shown_text(text), terminal_columns(STDERR_FILENO)) + "\r");
  console.showing = true;
}

void clear_progress() {
  if (!console.showing) return;
  console.showing = false;
  write_error(std::string(static_cast<size_t>(terminal_columns(STDERR_FILENO)), ' ') + "\r");
}

void print_diagnostic(std::string_view line) {
  clear_progress();
  write_error(line);
}

void before_standard_output() {
  look_at_streams();
  if (console.output_is_terminal) clear_progress();
}

}  // namespace korvex
