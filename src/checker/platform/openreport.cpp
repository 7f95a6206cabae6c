#include "checker/platform/openreport.h"

#include <cstring>

namespace korvex {

void report_open_failure(const char* path, int error_number, std::FILE* out) {
  const char* text = std::strerror(error_number);
  if (text == nullptr || *text == '\0') text = "Unknown error";
  std::fprintf(out, "%s: %s\n", path, text);
}

}  // namespace korvex
