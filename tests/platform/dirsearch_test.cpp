/*
 * Checks directory searching against a small tree of files, links, a FIFO and directories that the
 * fixture builds anew for each test. The helper search opens a directory, hands the descriptor to
 * search_directory with a pattern and a selection, and expects no error; names reduces the result
 * to its names. Tests that need a date, a large size or a file in a subdirectory change the tree
 * first. The last two check is_subdirectory, which takes an open directory and a name, and
 * is_directory, which takes a path.
 */
#include "platform/dirsearch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dosdate.h"

namespace korvex {
namespace {

// A small tree in a fresh temporary directory:
//   A.MID b.mid a.txt noext "\xc3\xa9.mid" (plain files), .hidden.mid,
//   link.mid -> b.mid, broken.mid -> missing, fifo.mid (a FIFO),
//   Zeta/ sub/ .git/ (directories), dirlink -> sub
class DirSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's in place, so it needs a string it can change.
    std::string base = ::testing::TempDir() + "dirsearch-XXXXXX";
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    // The slash at the end lets the tests append a name directly.
    root_ = base + "/";
    for (const char* name : {"A.MID", "a.txt", "noext", "\xc3\xa9.mid", ".hidden.mid"})
      write_file(name, "");
    // Five bytes, the size that EntriesCarrySizeDateAndKind expects for b.mid and for the link to
    // it.
    write_file("b.mid", "MThd!");
    ASSERT_EQ(symlink("b.mid", (root_ + "link.mid").c_str()), 0);
    ASSERT_EQ(symlink("missing", (root_ + "broken.mid").c_str()), 0);
    // Opening a FIFO for reading normally blocks until a writer comes, so a search that opened its
    // entries that way would hang here.
    ASSERT_EQ(mkfifo((root_ + "fifo.mid").c_str(), 0600), 0);
    for (const char* name : {"Zeta", "sub", ".git"})
      ASSERT_EQ(mkdir((root_ + name).c_str(), 0700), 0);
    ASSERT_EQ(symlink("sub", (root_ + "dirlink").c_str()), 0);
  }

  // The overload with an error code doesn't throw, and remove_all deletes links without following
  // them.
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Returns void because the ASSERT macros need it. The name may contain a subdirectory that
  // exists, as in "sub/inner.mid".
  void write_file(const std::string& name, const std::string& content) {
    int fd = open((root_ + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
  }

  // Searches `directory` below the root, opened as the walk opens it.
  std::vector<DirEntry> search(const std::string& pattern, SearchSelection selection,
                               const std::string& directory = "") {
    const int fd = open((root_ + directory).c_str(), O_RDONLY | O_DIRECTORY);
    // ASSERT can't be used in a function that returns a value, so a failed open is only recorded
    // and the search still runs.
    EXPECT_GE(fd, 0) << directory;
    // Starts at a value that isn't success, so the check below passes only if the search itself
    // sets 0.
    int error = -1;
    std::vector<DirEntry> found = search_directory(fd, pattern, selection, error);
    EXPECT_EQ(error, 0);
    close(fd);
    return found;
  }

  std::vector<std::string> names(const std::string& pattern, SearchSelection selection) {
    std::vector<std::string> found;
    for (const DirEntry& entry : search(pattern, selection)) found.push_back(entry.name);
    return found;
  }

  std::string root_;
};

using Names = std::vector<std::string>;

struct SearchCase {
  const char* pattern;
  SearchSelection selection;
  Names expected;
};

TEST_F(DirSearchTest, SelectsAndSortsEntries) {
  const auto files = SearchSelection::plain_files;
  const auto dirs = SearchSelection::subdirectories;
  // With a wildcard letter case is ignored, and "*.*" also takes "noext", which has no dot. A "?"
  // stands for one byte: "\xc3\xa9.mid" has two before the dot, so "?.MID" passes over it. A
  // hidden file is found by a pattern that begins with a dot, a hidden directory not even by its
  // exact name.
  const SearchCase kCases[] = {
      // Byte order: upper case before lower case, UTF-8 after ASCII. The
      // link to a file counts; the broken link, the FIFO, directories and
      // the hidden file do not.
      {"*.*", files, {"A.MID", "a.txt", "b.mid", "link.mid", "noext", "\xc3\xa9.mid"}},
      {"*.mid", files, {"A.MID", "b.mid", "link.mid", "\xc3\xa9.mid"}},
      {"?.MID", files, {"A.MID", "b.mid"}},
      {".*", files, {".hidden.mid"}},
      {".hidden.mid", files, {".hidden.mid"}},
      // Without wildcards the name must match exactly, letter case included.
      {"A.MID", files, {"A.MID"}},
      {"a.mid", files, {}},
      {"fifo.mid", files, {}},
      {"sub", files, {}},
      // Real, visible directories only: no link to one, no ".git".
      {"*.*", dirs, {"Zeta", "sub"}},
      {".*", dirs, {}},
      {".git", dirs, {}},
      {"dirlink", dirs, {}},
      {"SUB", dirs, {}},
      {"S*", dirs, {"sub"}},
      {"b.mid", dirs, {}},
  };
  for (const SearchCase& row : kCases) {
    SCOPED_TRACE(std::string(row.pattern) +
                 (row.selection == files ? " (files)" : " (subdirectories)"));
    // Comparing vectors checks the order as well as the names.
    EXPECT_EQ(names(row.pattern, row.selection), row.expected);
  }
}

TEST_F(DirSearchTest, EntriesCarrySizeDateAndKind) {
  std::tm local{};
  local.tm_year = 2019 - 1900;
  // Months count from 0, so 4 is May. Noon keeps the time far from either end of the day, and
  // tm_isdst = -1 below leaves daylight saving to mktime.
  local.tm_mon = 4;
  local.tm_mday = 17;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  // Access time first, then modification time; both get the same value.
  timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (root_ + "b.mid").c_str(), times, 0), 0);

  std::vector<DirEntry> found = search("*.mid", SearchSelection::plain_files);
  // The sorted result is A.MID, b.mid, link.mid and the UTF-8 name, which puts the file at index 1
  // and its link at 2.
  ASSERT_EQ(found.size(), 4u);
  const DirEntry& file = found[1];
  const DirEntry& link = found[2];
  EXPECT_EQ(file.name, "b.mid");
  EXPECT_EQ(file.size, 5);
  EXPECT_EQ(file.date, pack_dos_date({2019, 5, 17}));
  EXPECT_FALSE(file.is_directory);
  EXPECT_EQ(link.size, 5) << "a link reports the file it points to";
  EXPECT_EQ(link.date, file.date);

  std::vector<DirEntry> dirs = search("Zeta", SearchSelection::subdirectories);
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_TRUE(dirs[0].is_directory);
}

TEST_F(DirSearchTest, SizesBeyondTwoGigabytesAreExact) {
  int fd = open((root_ + "a.txt").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // 3 * 2^30 = 3221225472 bytes, above the 2147483647 that 32 signed bits hold. The typed 3 makes
  // the shift itself happen in off_t.
  int grown = ftruncate(fd, off_t{3} << 30);  // sparse: no disk space used
  // Closed before the skip below, which leaves the test at once.
  close(fd);
  if (grown != 0) GTEST_SKIP() << "file system refuses a 3 GB sparse file";
  std::vector<DirEntry> found = search("a.txt", SearchSelection::plain_files);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].size, int64_t{3} << 30);
  struct stat status;
  ASSERT_EQ(stat((root_ + "a.txt").c_str(), &status), 0);
  EXPECT_EQ(found[0].device, status.st_dev);
  EXPECT_EQ(found[0].inode, status.st_ino);
}

TEST_F(DirSearchTest, SearchesTheDirectoryItIsGiven) {
  write_file("sub/inner.mid", "");
  std::vector<DirEntry> found = search("*.*", SearchSelection::plain_files, "sub");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "inner.mid");
  EXPECT_EQ(search("*.*", SearchSelection::plain_files).size(), 6u)
      << "the root's own listing is unchanged by the search of its subdirectory";
}

TEST_F(DirSearchTest, ADirectoryThatCannotBeSearchedGivesItsError) {
  // Starts at 0, so EBADF can only come from the call.
  int error = 0;
  EXPECT_TRUE(search_directory(-1, "*.*", SearchSelection::plain_files, error).empty());
  EXPECT_EQ(error, EBADF);
}

TEST_F(DirSearchTest, SubdirectoryTestNeverFollowsLinks) {
  const int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(is_subdirectory(fd, "sub"));
  // Being hidden matters to the search alone: ".git" is a subdirectory here although no pattern
  // above lists it.
  EXPECT_TRUE(is_subdirectory(fd, ".git"));
  EXPECT_FALSE(is_subdirectory(fd, "dirlink"));
  EXPECT_FALSE(is_subdirectory(fd, "b.mid"));
  EXPECT_FALSE(is_subdirectory(fd, "nowhere"));
  close(fd);
}

TEST_F(DirSearchTest, DirectoryTest) {
  struct Row {
    std::string path;
    bool follow_links;
    bool expected;
  };
  // "." and ".." depend on the working directory but exist wherever the test runs. A link to a
  // directory counts only when links are followed, and an empty path is no directory.
  const Row kRows[] = {
      {root_ + "sub", false, true},
      {root_ + "sub/", false, true},
      {root_ + "sub/..", false, true},
      {".", false, true},
      {"..", false, true},
      {root_ + "dirlink", true, true},
      {root_ + "dirlink", false, false},
      {root_ + "b.mid", true, false},
      {root_ + "nowhere", true, false},
      {"", true, false},
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.path + (row.follow_links ? " following links" : ""));
    EXPECT_EQ(is_directory(row.path, row.follow_links), row.expected);
  }
}

}  // namespace
}  // namespace korvex
