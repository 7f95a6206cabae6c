// A file written in place of whatever had its name, through a temporary
// name beside it that a planted link cannot turn elsewhere.
#include "platform/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace korvex {
namespace {

// The temporary names this process tries first, in the order it tries them.
std::string temporary(const test_support::TempDir& dir, int attempt) {
  // Must spell names exactly as replace_file does, or the planted links below block nothing. For
  // process 42 and attempt 1 the name is .page.html.korvex-42-1.
  return dir / (".page.html.korvex-" + std::to_string(getpid()) + "-" + std::to_string(attempt));
}

// Counts hidden names too, so a leftover temporary file, whose name begins with a dot, would raise
// the count.
size_t entries(const test_support::TempDir& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++n;
  return n;
}

TEST(ReplaceFile, WritesANewFileAndReplacesAnOldOne) {
  test_support::TempDir dir;
  ASSERT_EQ(replace_file((dir / "page.html").c_str(), "first"), 0);
  ASSERT_EQ(replace_file((dir / "page.html").c_str(), "second"), 0);
  EXPECT_EQ(dir.read("page.html"), "second");
  EXPECT_EQ(entries(dir), 1u) << "no temporary file left";
}

TEST(ReplaceFile, FollowsNoLinkPlantedAtTheTemporaryName) {
  test_support::TempDir dir;
  dir.write("victim", "keep");
  // Two names are taken in advance: the first link leads to an existing file, the second to
  // nothing. Writing through the first would change victim, and creating through the second would
  // make nowhere.
  ASSERT_EQ(symlink((dir / "victim").c_str(), temporary(dir, 0).c_str()), 0);
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), temporary(dir, 1).c_str()), 0);
  ASSERT_EQ(replace_file((dir / "page.html").c_str(), "page"), 0);
  EXPECT_EQ(dir.read("victim"), "keep") << "the link's target is never written";
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere")) << "nor made";
  EXPECT_EQ(dir.read("page.html"), "page");
}

TEST(ReplaceFile, ReplacesALinkAtTheNameItselfLeavingItsTargetAlone) {
  test_support::TempDir dir;
  dir.write("victim", "keep");
  ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "page.html").c_str()), 0);
  ASSERT_EQ(replace_file((dir / "page.html").c_str(), "page"), 0);
  EXPECT_EQ(dir.read("victim"), "keep");
  // is_symlink looks at the name itself and does not follow it, so this fails if the link is still
  // there.
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "page.html"));
  EXPECT_EQ(dir.read("page.html"), "page");
}

TEST(ReplaceFile, TellsWhyItCannotWrite) {
  test_support::TempDir dir;
  // The parent directory is missing, so there is nowhere to put even a temporary file.
  EXPECT_EQ(replace_file((dir / "no/such/page.html").c_str(), "page"), ENOENT);
  ASSERT_EQ(mkdir((dir / "page.html").c_str(), 0755), 0);
  EXPECT_EQ(replace_file((dir / "page.html").c_str(), "page"), EISDIR)
      << "a directory of the name stays";
  // The one entry is the directory made above.
  EXPECT_EQ(entries(dir), 1u) << "no temporary file left";
}

}  // namespace
}  // namespace korvex
