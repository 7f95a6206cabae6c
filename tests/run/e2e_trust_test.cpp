// What korvex tells and stores stays true whatever it is started with:
// closed standard descriptors, an output that fails, files too large for
// its positions, an index lying in the tree it checks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run/e2e_support.h"

namespace korvex_e2e {
namespace {

using test_support::run_program;

RunResult korvex_with(const TempDir& dir, const std::vector<std::string>& args,
                      const std::function<void()>& in_child) {
  return run_program(KORVEX_BINARY, args, dir.path(), in_child);
}

// The paths of the files a --json run answered from the index.
std::set<std::string> cached_paths(const std::string& json) {
  std::set<std::string> paths;
  std::istringstream lines(json);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\"cached\":true") == std::string::npos) continue;
    const size_t start = line.find("\"path\":\"") + 8;
    paths.insert(line.substr(start, line.find('"', start) - start));
  }
  return paths;
}

// The paths of the verdict lines that reached the output whole.
std::set<std::string> told_paths(const std::string& out) {
  std::set<std::string> paths;
  for (size_t begin = 0, end; (end = out.find('\n', begin)) != std::string::npos; begin = end + 1) {
    const std::string line = out.substr(begin, end - begin);
    paths.insert(line.substr(0, line.find(": ")));
  }
  return paths;
}

void write_songs(const TempDir& dir) {
  dir.write("songs/a.mid", clean_midi());
  dir.write("songs/b.mid", trailing_garbage_midi());
  dir.write("songs/c.mid", broken_events_midi());
}

// Each way of starting with standard descriptors closed leaves the index
// exactly as a run with all three open does; before, the index became
// descriptor 2 (or 1) and took the progress lines (or verdicts).
TEST(Trust, ClosedStandardDescriptorsNeverBecomeTheIndex) {
  TempDir reference;
  write_songs(reference);
  ASSERT_EQ(korvex(reference, {"-f", "idx", "songs"}).status, 0);
  const std::string expected = reference.read("idx");

  const std::vector<std::pair<const char*, std::vector<int>>> kClosings = {
      {"<&-", {0}}, {">&-", {1}}, {"2>&-", {2}}, {">&- 2>&-", {1, 2}}};
  for (const auto& closing : kClosings) {
    // Named, not bound: clang 14 cannot capture a structured binding in a
    // lambda.
    const std::vector<int>& descriptors = closing.second;
    SCOPED_TRACE(closing.first);
    TempDir dir;
    write_songs(dir);
    for (int round = 0; round < 2; ++round) {
      const RunResult r = korvex_with(dir, {"-f", "idx", "songs"}, [&] {
        for (int fd : descriptors) close(fd);
      });
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(dir.read("idx"), expected) << "round " << round;
    }
    EXPECT_EQ(korvex(dir, {"-f", "idx", "songs"}).status, 0) << "the index is still usable";
  }
}

TEST(Trust, AFullOutputIsAFailure) {
  TempDir dir;
  write_songs(dir);
  const auto to_full = [] {
    const int full = open("/dev/full", O_WRONLY);
    dup2(full, 1);
    close(full);
  };
  for (const std::vector<std::string>& args : {std::vector<std::string>{"songs"},
                                               {"--json", "--all", "songs"},
                                               {"--jobs", "4", "songs"}}) {
    const RunResult r = korvex_with(dir, args, to_full);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_NE(r.err.find("korvex: write error: No space left on device\n"), std::string::npos)
        << r.err;
  }

  // The first verdict line never got out, so nothing from it on is stored:
  // a, clean and before it, is the only verdict the index keeps.
  const RunResult r = korvex_with(dir, {"-f", "idx", "--status", "songs"}, to_full);
  EXPECT_EQ(r.status, 1);
  const RunResult again = korvex(dir, {"-f", "idx", "--json", "songs"});
  EXPECT_EQ(cached_paths(again.out), std::set<std::string>{"songs/a.mid"});
}

// A pipe no one reads, made non-blocking: the writes fail part way through
// the run, once its 64 KB are full, with EAGAIN.
RunResult run_into_stalled_pipe(const TempDir& dir, const std::vector<std::string>& args) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  fcntl(ends[1], F_SETFL, O_NONBLOCK);
  RunResult result = korvex_with(dir, args, [&] {
    dup2(ends[1], 1);
    close(ends[0]);
    close(ends[1]);
  });
  close(ends[1]);
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  result.out.clear();
  char chunk[4096];
  for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;) result.out.append(chunk, n);
  close(ends[0]);
  return result;
}

TEST(Trust, AnOutputFailingPartWayStoresExactlyTheVerdictsTold) {
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(jobs);
    TempDir dir;
    // Some 1,600 lines of about 90 bytes: more than a pipe holds.
    for (int i = 0; i < 1600; ++i) {
      dir.write("songs/d" + std::to_string(i % 16) + "/broken-file-with-a-longish-name-" +
                    std::to_string(i) + ".mid",
                broken_events_midi());
    }
    const RunResult r = run_into_stalled_pipe(dir, {"--jobs", jobs, "-f", "idx", "songs"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(r.err.find("korvex: ")),
              "korvex: write error: Resource temporarily unavailable\n");
    const std::set<std::string> told = told_paths(r.out);
    ASSERT_GT(told.size(), 100u);
    ASSERT_LT(told.size(), 1600u);

    const RunResult again = korvex(dir, {"-f", "idx", "--json", "songs"});
    EXPECT_EQ(cached_paths(again.out), told);
  }
}

bool make_sparse(const std::string& path, off_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd < 0) return false;
  const bool grown = ftruncate(fd, size) == 0;
  close(fd);
  return grown;
}

// A sound file of more than 2 GiB once read as cut off at byte 2147483646;
// sizes of 3 and 2.5 GiB were stored as the same saturated value, so the
// one answered for the other.
TEST(Trust, FilesOfTwoGigabytesAndMoreAreTooLargeAndNeverCached) {
  TempDir dir;
  const std::string big = dir.write("big/sound.mid", clean_midi());
  if (!make_sparse(big, off_t{3} << 30) || !make_sparse(dir / "big/huge.mid", off_t{4} << 30)) {
    GTEST_SKIP() << "the file system refuses sparse files of gigabytes";
  }
  const std::string lines =
      "big/huge.mid: file too large to check [Error(11)]\n"
      "big/sound.mid: file too large to check [Error(11)]\n";
  for (int round = 0; round < 2; ++round) {
    const RunResult r = korvex(dir, {"-f", "idx", "--status", "big"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, lines) << "round " << round;
  }
  ASSERT_TRUE(make_sparse(big, (off_t{5} << 29)));  // 2.5 GiB
  const RunResult json = korvex(dir, {"-f", "idx", "--json", "big"});
  EXPECT_NE(json.out.find("\"path\":\"big/huge.mid\",\"size\":4294967296,\"verdict\":\"error\","
                          "\"code\":11,\"message\":\"file too large to check\",\"cached\":false"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"size\":2684354560"), std::string::npos);
  EXPECT_EQ(cached_paths(json.out), std::set<std::string>{});
  EXPECT_EQ(dir.read("idx").find("sound.mid"), std::string::npos) << "never stored";

  // Just below the limit, the file is read as any other.
  ASSERT_TRUE(make_sparse(big, INT32_MAX));
  EXPECT_EQ(korvex(dir, {"big/sound.mid"}).out,
            "big/sound.mid: " + std::to_string(INT32_MAX - clean_midi().size()) +
                " bytes garbage at end of file [Warning(-10)]\n");
}

TEST(Trust, TheIndexIsNotWalked) {
  TempDir dir;
  write_songs(dir);
  const std::string lines =
      "songs/b.mid: 10 bytes garbage at end of file [Warning(-10)]\n"
      "songs/c.mid: illegal midi command 3C [Error(8)]\n";
  for (int round = 0; round < 2; ++round) {
    const RunResult r = korvex(dir, {"-f", "songs/songs.mid.idx", "songs"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, lines) << "round " << round;
  }
  EXPECT_EQ(korvex(dir, {"-f", "songs/songs.mid.idx", "songs/songs.mid.idx"}).out, "");
  EXPECT_NE(korvex(dir, {"songs"}).out.find("songs/songs.mid.idx: missing midi header MThd"),
            std::string::npos)
      << "another run's index is a file like any other";
}

}  // namespace
}  // namespace korvex_e2e
