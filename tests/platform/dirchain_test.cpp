/*
 * Walks a DirectoryChain down a tree a hundred directories deep and back up, and checks that it
 * stays within its bound of open descriptors. The way down is open_root and then one push a level;
 * pop climbs one level, and fd() is compared with the directory expected there. Two tests rename
 * directories while the chain stands at the bottom, so that the way back can't rest on the old
 * paths.
 */
#include "platform/dirchain.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/deep_tree.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

// The iterator's own descriptor is counted as well, which cancels out when two counts are
// subtracted.
int open_descriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// Level 0 is the root and gives an empty string; level 2 gives "/d/d".
std::string chain_path(int levels) {
  std::string path;
  for (int i = 0; i < levels; ++i) path += "/d";
  return path;
}

// Device and inode identify a directory whatever its path is now. A descriptor of -1 makes fstat
// fail and the answer false.
bool is_directory_at(int fd, const std::string& path) {
  struct stat there, here;
  return fstat(fd, &here) == 0 && stat(path.c_str(), &there) == 0 && here.st_dev == there.st_dev &&
         here.st_ino == there.st_ino;
}

constexpr int kDepth = 100;

class DirectoryChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_support::make_chain(dir_.path(), "d", kDepth, nullptr));
    ASSERT_EQ(chain_.open_root(dir_.path()), 0);
    for (int level = 1; level <= kDepth; ++level) ASSERT_EQ(chain_.push("d"), 0) << level;
  }

  test_support::TempDir dir_;
  DirectoryChain chain_;
};

TEST_F(DirectoryChainTest, DescriptorsStayBoundedAndEveryLevelIsFoundAgain) {
  DirectoryChain shallow;
  // Taken before open_root, with the fixture's chain_ already open, so the difference below
  // belongs to shallow alone.
  const int before = open_descriptors();
  ASSERT_EQ(shallow.open_root(dir_.path()), 0);
  for (int level = 1; level <= kDepth; ++level) ASSERT_EQ(shallow.push("d"), 0);
  EXPECT_LE(open_descriptors() - before, static_cast<int>(DirectoryChain::kOpenLevels) + 1);
  for (int level = kDepth; level >= 1; --level) {
    SCOPED_TRACE(level);
    ASSERT_TRUE(is_directory_at(shallow.fd(), dir_.path() + chain_path(level)));
    ASSERT_TRUE(shallow.pop());
  }
  EXPECT_TRUE(is_directory_at(shallow.fd(), dir_.path()));
  EXPECT_EQ(shallow.depth(), 1u);
}

TEST_F(DirectoryChainTest, AMovedLevelIsStillTheDirectoryItWas) {
  const std::string level10 = dir_.path() + chain_path(10);
  std::filesystem::rename(level10, dir_.path() + "/moved");
  // Ninety pops, from level 100 to level 10, whose old path no longer exists.
  for (int level = kDepth; level > 10; --level) ASSERT_TRUE(chain_.pop()) << level;
  EXPECT_TRUE(is_directory_at(chain_.fd(), dir_.path() + "/moved"));
}

TEST_F(DirectoryChainTest, ALevelReplacedMeanwhileIsGoneAndItsParentIsNot) {
  // Level 60 (whose descriptor was given up) moves out of the tree with
  // what is below it, and level 59 is replaced by another directory.
  std::filesystem::rename(dir_.path() + chain_path(60), dir_.path() + "/x");
  // Level 60 has to be moved first, or it would travel along inside level 59.
  std::filesystem::rename(dir_.path() + chain_path(59), dir_.path() + "/y");
  ASSERT_EQ(mkdir((dir_.path() + chain_path(59)).c_str(), 0755), 0);
  for (int level = kDepth; level > 60; --level) ASSERT_TRUE(chain_.pop()) << level;
  EXPECT_TRUE(is_directory_at(chain_.fd(), dir_.path() + "/x"));
  // The new directory has the right name but is another one. The failed pop still climbs: fd() is
  // -1 at level 59, and the next pop reaches level 58.
  EXPECT_FALSE(chain_.pop()) << "level 59 is no longer the directory the walk left";
  EXPECT_EQ(chain_.fd(), -1);
  EXPECT_TRUE(chain_.pop());
  EXPECT_TRUE(is_directory_at(chain_.fd(), dir_.path() + chain_path(58)));
}

TEST(DirectoryChain, RootErrors) {
  DirectoryChain chain;
  test_support::TempDir dir;
  EXPECT_EQ(chain.open_root(dir / "missing"), ENOENT);
  dir.write("file", "x");
  EXPECT_EQ(chain.open_root(dir / "file"), ENOTDIR);
  ASSERT_EQ(chain.open_root(dir.path()), 0);
  EXPECT_EQ(chain.push("file"), ENOTDIR);
  ASSERT_EQ(symlink(".", (dir / "link").c_str()), 0);
  EXPECT_EQ(chain.push("link"), ENOTDIR) << "a link to a directory is never entered";
  // The refused pushes added no level.
  EXPECT_EQ(chain.depth(), 1u);
}

}  // namespace
}  // namespace korvex
