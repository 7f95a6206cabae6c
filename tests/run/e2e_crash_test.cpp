// The index file after a crash at any of its writes: a scripted session of
// runs over a tree whose files change between them is cut short at its k-th
// write, for every k, by a build of korvex whose block file crashes there
// (support/crash_seam.cpp). Whatever that left, the next runs never crash
// or hang, and every verdict they print is the one a run without an index
// prints; or, when the header itself never reached the file, the index is
// refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "index/verdict_index.h"
#include "run/e2e_support.h"

namespace korvex_e2e {
namespace {

// The first two names are long so that the record of c, stored third, lies
// across two pages of the index: its size in the one, its verdict in the
// next (see IndexOfTheFirstRunSplitsTheRecordOfC).
const std::string kA = "songs/a" + std::string(146, '-') + ".mid";
const std::string kB = "songs/b" + std::string(144, '-') + ".mid";
constexpr int32_t kPageSize = 4096;

// The tree before each run of the session.
void stage(const TempDir& dir, int run) {
  switch (run) {
    case 0:
      dir.write(kA, trailing_garbage_midi());
      dir.write(kB, broken_events_midi());
      dir.write("songs/c.mid", clean_midi());
      dir.write("songs/sub/d.mid", trailing_garbage_midi() + "12");
      break;
    case 1:
      // a grows and b keeps its size, each with a new verdict; e is new.
      dir.write(kA, clean_midi() + std::string(20, 'x'));
      dir.write(kB, std::string(broken_events_midi().size(), 'z'));
      dir.write("songs/e.mid", trailing_garbage_midi());
      break;
    case 2:
      // a is as it was at first, c is cut short, d is gone.
      dir.write(kA, trailing_garbage_midi());
      dir.write("songs/c.mid", clean_midi().substr(0, 25));
      std::remove((dir / "songs/sub/d.mid").c_str());
      break;
  }
}

const std::vector<std::vector<std::string>> kSession = {
    {"-f", "idx", "songs"}, {"-update", "-f", "idx", "songs"}, {"-f", "idx", "songs"}};

struct Crash {
  const char* mode;
  long at;  // the write of the run at which it dies; 0 for none
  unsigned seed;
};

RunResult crashing_run(const TempDir& dir, const std::vector<std::string>& args, const Crash& crash,
                       const std::string& log) {
  return test_support::run_program(KORVEX_CRASH_BINARY, args, dir.path(), [&] {
    setenv("KORVEX_CRASH_LOG", log.c_str(), 1);
    setenv("KORVEX_CRASH_MODE", crash.mode, 1);
    setenv("KORVEX_CRASH_AT", std::to_string(crash.at).c_str(), 1);
    setenv("KORVEX_CRASH_SEED", std::to_string(crash.seed).c_str(), 1);
  });
}

// The writes of each run of a session that does not crash.
std::vector<long> writes_per_run() {
  TempDir dir;
  std::vector<long> counts;
  for (size_t run = 0; run < kSession.size(); ++run) {
    stage(dir, static_cast<int>(run));
    const RunResult r = crashing_run(dir, kSession[run], {"stop", 0, 0}, dir / "log");
    EXPECT_EQ(r.status, 0) << r.err;
    counts.push_back(static_cast<long>(dir.read("log").size()));
    std::remove((dir / "log").c_str());
  }
  return counts;
}

// Runs the session until it crashes at its `write`-th write: the run that
// crashed, or -1 when the session has fewer writes.
int run_until_crash(const TempDir& dir, const std::vector<long>& counts, long write,
                    const char* mode, unsigned seed) {
  for (size_t run = 0; run < kSession.size(); ++run) {
    stage(dir, static_cast<int>(run));
    const bool crashes = write <= counts[run];
    const Crash crash{mode, crashes ? write : 0, seed};
    const RunResult r = crashing_run(dir, kSession[run], crash, dir / "log");
    if (crashes) {
      EXPECT_EQ(r.status, 128 + SIGKILL) << "run " << run << " did not crash";
      return static_cast<int>(run);
    }
    EXPECT_EQ(r.status, 0) << r.err;
    write -= counts[run];
  }
  return -1;
}

// The runs after the crash, on the tree as the crash left it. The first
// reads again every file whose stored verdict has a message, because b may
// have been changed without a change of size before the crash let the
// index learn of it: that verdict would be stale whatever the crash did.
void expect_true_verdicts(const TempDir& dir, const std::string& truth) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-update", "-f", "idx", "songs"}, {"-f", "idx", "songs"}}) {
    const RunResult r = korvex(dir, args);
    if (r.status == 1 && r.err == "cannot modify index idx\nidx: not an index file\n") {
      return;  // the header is gone
    }
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out, truth) << "after " << args[0];
  }
}

// A crash between the two pages of c's record, when its verdict changes
// from clean to "unexpected end of file" in the third run, could leave the
// new size beside the old, empty message. The fixture is made to hold that
// case.
TEST(CrashFixture, IndexOfTheFirstRunSplitsTheRecordOfC) {
  TempDir dir;
  stage(dir, 0);
  ASSERT_EQ(korvex(dir, kSession[0]).status, 0);
  const std::string index = dir.read("idx");
  const size_t path = index.find(std::string("songs/c.mid\0", 12));
  ASSERT_NE(path, std::string::npos);
  const size_t record = path - 3 - korvex::CheckResult::kPathOffset;
  EXPECT_EQ(record / kPageSize, (record + 3 + 3) / kPageSize) << "the size before the boundary";
  EXPECT_NE(record / kPageSize, (record + 3 + 6) / kPageSize) << "the message after it";
}

class CrashTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CrashTest, EveryVerdictAfterACrashAtAnyWriteIsTrue) {
  const std::vector<long> counts = writes_per_run();
  ASSERT_EQ(counts.size(), kSession.size());
  long total = 0;
  for (long count : counts) total += count;
  ASSERT_GT(total, 60) << "the session writes a new index and changes it";
  // What a run without an index prints over the tree of each run.
  std::vector<std::string> truth(kSession.size());
  for (long write = 1; write <= total; ++write) {
    SCOPED_TRACE(testing::Message() << "crash at write " << write << " of " << total);
    TempDir dir;
    const int run = run_until_crash(dir, counts, write, GetParam(), static_cast<unsigned>(write));
    ASSERT_GE(run, 0);
    if (truth[run].empty()) truth[run] = korvex(dir, {"songs"}).out;
    expect_true_verdicts(dir, truth[run]);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, CrashTest, ::testing::Values("stop", "tear", "lose"));

}  // namespace
}  // namespace korvex_e2e
