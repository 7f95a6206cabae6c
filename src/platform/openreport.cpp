/*
 * Turns the error number of a failed open into its one-line report.
 */
#include "platform/openreport.h"

#include <cstring>

namespace korvex {

const char* open_failure_text(int error_number) {
  // Caught before strerror, which knows only errno values.
  if (error_number == kNotRegularFile) return "not a regular file";
  const char* text = std::strerror(error_number);
  return text == nullptr || *text == '\0' ? "Unknown error" : text;
}

std::string open_failure_line(const char* path, int error_number) {
  return std::string(path) + ": " + open_failure_text(error_number) + "\n";
}

}  // namespace korvex
