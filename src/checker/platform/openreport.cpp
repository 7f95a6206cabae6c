/*
 * Prints why a file could not be opened as `path: reason`, falling back to "Unknown error" when
 * strerror gives no text.
 */
#include "checker/platform/openreport.h"

#include <cstring>

namespace korvex {

const char* open_failure_text(int error_number) {
  const char* text = std::strerror(error_number);
  return text == nullptr || *text == '\0' ? "Unknown error" : text;
}

void report_open_failure(const char* path, int error_number, std::FILE* out) {
  std::fprintf(out, "%s: %s\n", path, open_failure_text(error_number));
}

}  // namespace korvex
