/*
 * Checks the line that reports a file that cannot be opened: its path, a colon and a space, the
 * system's text for the error, and a newline.
 */
#include "platform/openreport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace korvex {
namespace {

std::string report_text(const char* path, int error_number) {
  return open_failure_line(path, error_number);
}

TEST(OpenReport, NamesThePathAndTheSystemText) {
  EXPECT_EQ(report_text("SONGS/A.MID", ENOENT),
            std::string("SONGS/A.MID: ") + std::strerror(ENOENT) + "\n");
  EXPECT_EQ(report_text("x", EACCES), std::string("x: ") + std::strerror(EACCES) + "\n");
}

}  // namespace
}  // namespace korvex
