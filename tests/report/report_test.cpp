// A file that cannot be opened, as --json and --status report it. Made in
// the process, since a test run as root can open every file it makes.
#include "report/report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace korvex {
namespace {

TEST(Unreadable, GivesAnErrorObjectAndTheErrorStatus) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Console console;
  Findings findings(console);
  Reporter report(console, findings);
  report.report_unreadable("gone/\"x\xff\".mid", ENOENT, CheckOptions{.json = true});
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "{\"type\":\"error\",\"path\":\"gone/\\\"x\xef\xbf\xbd\\\".mid\","
            "\"path_bytes\":\"Z29uZS8ieP8iLm1pZA==\",\"message\":\"No such file or directory\"}\n");
  EXPECT_EQ(err, "gone/\"x\xff\".mid: No such file or directory\n") << "as without --json";
  EXPECT_EQ(report.findings_status(), 3) << "an unreadable file counts as an error";
}

}  // namespace
}  // namespace korvex
