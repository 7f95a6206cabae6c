/*
 * Captures what report_open_failure writes in a memory stream and compares the whole line, newline
 * included, for two errno values.
 */
#include "checker/platform/openreport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace korvex {
namespace {

std::string report_text(const char* path, int error_number) {
  char* text = nullptr;
  size_t length = 0;
  std::FILE* out = open_memstream(&text, &length);
  report_open_failure(path, error_number, out);
  // The stream sets text and length only on a flush or close, so this must precede the copy; the
  // buffer outlives it and needs free.
  std::fclose(out);
  std::string result(text, length);
  free(text);
  return result;
}

TEST(OpenReport, NamesThePathAndTheSystemText) {
  EXPECT_EQ(report_text("SONGS/A.MID", ENOENT),
            std::string("SONGS/A.MID: ") + std::strerror(ENOENT) + "\n");
  EXPECT_EQ(report_text("x", EACCES), std::string("x: ") + std::strerror(EACCES) + "\n");
}

}  // namespace
}  // namespace korvex
