#include "report/console.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/terminal.h"
#include "report/shown_text.h"

namespace korvex {

namespace {

// As often as a progress meter needs; a walk may meet thousands of files a
// second, and every line drawn is a write to the terminal.
constexpr std::chrono::steady_clock::duration kRedrawInterval = std::chrono::milliseconds(40);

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

void Console::look_at_streams() {
  if (looked_) return;
  looked_ = true;
  error_is_terminal_ = is_terminal(STDERR_FILENO);
  output_is_terminal_ = is_terminal(STDOUT_FILENO);
}

void Console::print_progress(std::string_view text) {
  look_at_streams();
  if (!error_is_terminal_) return;
  const Clock::time_point now = Clock::now();
  if (now - last_drawn_ < kRedrawInterval) return;
  last_drawn_ = now;
  write_error(fitted(shown_text(text), terminal_columns(STDERR_FILENO)) + "\r");
  showing_ = true;
}

void Console::clear_progress() {
  if (!showing_) return;
  showing_ = false;
  write_error(std::string(static_cast<size_t>(terminal_columns(STDERR_FILENO)), ' ') + "\r");
}

void Console::print_diagnostic(std::string_view line) {
  clear_progress();
  write_error(line);
}

void Console::before_standard_output() {
  look_at_streams();
  if (output_is_terminal_) clear_progress();
}

}  // namespace korvex
