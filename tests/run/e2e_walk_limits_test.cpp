// The walk where paths and permissions end: trees deeper than a path can
// name, and directories the user may not read.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "run/e2e_support.h"
#include "support/deep_tree.h"

namespace korvex_e2e {
namespace {

const std::string kGarbageLine = ": 10 bytes garbage at end of file [Warning(-10)]\n";

std::string chain_path(const std::string& name, int levels) {
  std::string path;
  for (int i = 0; i < levels; ++i) path += name + "/";
  return path;
}

void set_limit(int resource, rlim_t value) {
  const struct rlimit limit = {value, value};
  setrlimit(resource, &limit);
}

// A tree 10,000 levels deep (paths of 60,000 bytes) with a file at every
// thousandth level, at the bottom, and beside the chain at level 9,000,
// whose file is reached only after the walk has come back up through
// levels whose descriptors it gave up. The run has 64 descriptors and a
// 512 KB stack: one descriptor or one call frame per level would not fit.
TEST(DeepWalk, EveryFileOfATreeDeeperThanAPathCanNameGetsItsVerdict) {
  constexpr int kLevels = 10000;
  const std::string kName = "abcde";
  TempDir dir;
  std::string expected;
  ASSERT_TRUE(test_support::make_chain(dir.path(), kName, kLevels, [&](int fd, int level) {
    if (level % 1000 == 0 || level == 1) {
      test_support::write_file_at(fd, "f.mid", trailing_garbage_midi());
      expected += chain_path(kName, level) + "f.mid" + kGarbageLine;
    }
    if (level == 9000) {
      mkdirat(fd, "zz", 0755);
      const int side = openat(fd, "zz", O_RDONLY | O_DIRECTORY);
      test_support::write_file_at(side, "side.mid", trailing_garbage_midi());
      close(side);
    }
  }));
  // Below level 9,000 "abcde" comes before "zz": the side file is last.
  const std::string side = chain_path(kName, 9000) + "zz/side.mid" + kGarbageLine;
  ASSERT_EQ(chain_path(kName, kLevels).size(), 60000u);

  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(testing::Message() << jobs << " jobs");
    const RunResult r =
        test_support::run_program(KORVEX_BINARY, {"--jobs", jobs, kName}, dir.path(), [] {
          set_limit(RLIMIT_NOFILE, 64);
          set_limit(RLIMIT_STACK, 512 * 1024);
        });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "") << "no progress lines into a file, nothing to report";
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 12);
    EXPECT_TRUE(r.out == expected + side) << "verdicts or their order differ";
  }
}

// Past the old limit of about 4,096 bytes nothing is reported: every
// directory could be opened.
TEST(DeepWalk, ATreePastThePathLimitIsWalkedWithoutAReport) {
  TempDir dir;
  ASSERT_TRUE(test_support::make_chain(dir.path(), "abcd", 1200, [](int fd, int level) {
    if (level == 1200) test_support::write_file_at(fd, "x.mid", trailing_garbage_midi());
  }));
  const std::string deepest = chain_path("abcd", 1200);
  const RunResult r = korvex(dir, {"abcd"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out == deepest + "x.mid" + kGarbageLine);
  const RunResult jobs = korvex(dir, {"--jobs", "3", "abcd"});
  EXPECT_TRUE(jobs.out == r.out && jobs.err == r.err) << "several jobs print the same";
  EXPECT_EQ(r.err, "") << "a report";
}

// Root may read everything: the run then drops to an unprivileged user.
void as_unprivileged_user() {
  if (geteuid() != 0) return;
  const passwd* nobody = getpwnam("nobody");
  const uid_t uid = nobody != nullptr ? nobody->pw_uid : 65534;
  const gid_t gid = nobody != nullptr ? nobody->pw_gid : 65534;
  if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
      setresuid(uid, uid, uid) != 0) {
    _exit(125);
  }
}

class Unreadable : public ::testing::Test {
 protected:
  void SetUp() override {
    // The unprivileged user must reach the tree and the program.
    chmod(dir_.path().c_str(), 0755);
    program_ = KORVEX_BINARY;
    if (geteuid() == 0) {
      program_ = dir_ / "korvex";
      std::filesystem::copy_file(KORVEX_BINARY, program_);
      chmod(program_.c_str(), 0755);
    }
    dir_.write("songs/a.mid", trailing_garbage_midi());
    dir_.write("songs/locked/b.mid", trailing_garbage_midi());  // may not be listed
    dir_.write("songs/noexec/c.mid", trailing_garbage_midi());  // listed, not searched
    dir_.write("songs/open/d.mid", trailing_garbage_midi());
    dir_.write("songs/open/secret.mid", trailing_garbage_midi());  // may not be read
    chmod((dir_ / "songs/locked").c_str(), 0);
    chmod((dir_ / "songs/noexec").c_str(), 0444);
    chmod((dir_ / "songs/open/secret.mid").c_str(), 0);
  }

  RunResult run(const std::vector<std::string>& args) {
    return test_support::run_program(program_, args, dir_.path(), as_unprivileged_user);
  }

  TempDir dir_;
  std::string program_;
};

TEST_F(Unreadable, DirectoriesAreReportedAsFilesAreAndTheWalkGoesOn) {
  const RunResult r = run({"songs"});
  const RunResult jobs = run({"--jobs", "3", "songs"});
  EXPECT_EQ(jobs.out, r.out);
  EXPECT_EQ(jobs.err, r.err) << "several jobs report in the same order";
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "songs/a.mid" + kGarbageLine + "songs/open/d.mid" + kGarbageLine);
  // Each report a line of its own, with no progress text in front of it.
  EXPECT_EQ(r.err,
            "songs/locked: Permission denied\n"
            "songs/noexec: Permission denied\n"
            "songs/open/secret.mid: Permission denied\n");
}

TEST_F(Unreadable, ADirectoryArgumentAndAPatternInsideOne) {
  struct Case {
    const char* argument;
    const char* report;
  };
  const Case kCases[] = {
      {"songs/locked", "songs/locked: Permission denied\n"},
      {"songs/locked/", "songs/locked: Permission denied\n"},
      {"songs/locked/*.mid", "songs/locked: Permission denied\n"},
      {"songs/noexec/c.mid", "songs/noexec: Permission denied\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.argument);
    const RunResult r = run({c.argument, "songs/open/d.mid"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.report);
    EXPECT_EQ(r.out, "songs/open/d.mid" + kGarbageLine) << "the next argument is still checked";
  }
}

TEST_F(Unreadable, ADirectoryCountsAsUnreadableForStatusAndJson) {
  EXPECT_EQ(run({"--status", "songs/locked", "songs/a.mid"}).status, 3)
      << "a clean run but for the directory it could not read";
  const RunResult r = run({"--json", "songs/locked/*.mid"});
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            "{\"type\":\"error\",\"path\":\"songs/locked\",\"message\":\"Permission denied\"}\n");
  EXPECT_NE(r.out.find("\"unreadable\":1,"), std::string::npos) << r.out;
}

// A directory named on the command line that is not there is reported as
// a file that is not there; one that goes missing inside the walk is not.
TEST_F(Unreadable, AMissingDirectoryIsReportedWhereItWasNamed) {
  const RunResult r = run({"--status", "songs/nowhere/*.mid", "nowhere/a.mid"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err,
            "songs/nowhere: No such file or directory\n"
            "nowhere/a.mid: No such file or directory\n");
}

}  // namespace
}  // namespace korvex_e2e
