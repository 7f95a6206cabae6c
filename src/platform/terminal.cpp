#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

namespace korvex {

namespace {

constexpr int kDefaultColumns = 80;
// Far wider than any screen; a larger COLUMNS is taken as this.
constexpr long kMostColumns = 4096;

// COLUMNS as a whole number, or 0 when it is missing or not one.
int columns_from_environment() {
  const char* text = std::getenv("COLUMNS");
  if (text == nullptr || *text == '\0') return 0;
  long columns = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return 0;
    columns = columns * 10 + (*text - '0');
    if (columns > kMostColumns) columns = kMostColumns;
  }
  return static_cast<int>(columns);
}

}  // namespace

bool is_terminal(int fd) { return isatty(fd) == 1; }

int terminal_columns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const int columns = columns_from_environment();
  return columns > 0 ? columns : kDefaultColumns;
}

}  // namespace korvex
