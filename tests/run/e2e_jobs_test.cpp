// Checking with several jobs: the option, and that every job count prints
// and stores byte for byte what one job does, also when the run is stopped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <sstream>

#include "run/e2e_support.h"

namespace korvex_e2e {
namespace {

const int kJobCounts[] = {2, 8, 64};

TEST(Jobs, BadCountsAreInvalidOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string named;  // what the message names
  };
  const Case kCases[] = {
      {{"--jobs", "0"}, "--jobs 0"},
      {{"--jobs=0"}, "--jobs=0"},
      {{"--jobs", "-3"}, "--jobs -3"},
      {{"--jobs=-3"}, "--jobs=-3"},
      {{"--jobs", "four"}, "--jobs four"},
      {{"--jobs", "4x", "a.mid"}, "--jobs 4x"},
      {{"--jobs", "+4"}, "--jobs +4"},
      {{"--jobs="}, "--jobs="},
      {{"--jobs"}, "--jobs"},  // the count is missing
      {{"--job", "4"}, "--job"},
      {{"--jobsx=4"}, "--jobsx=4"},
      {{"--quick"}, "--quick"},  // two dashes are never one of the original options
  };
  TempDir dir;
  dir.write("a.mid", trailing_garbage_midi());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.named);
    const RunResult r = korvex(dir, c.args);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.err, "invalid option " + c.named + "\n");
    EXPECT_EQ(r.status, 1);
  }
}

TEST(Jobs, GoodCountsInBothFormsAndOptionsAround) {
  TempDir dir;
  dir.write("a.mid", trailing_garbage_midi());
  const std::string line = "a.mid: 10 bytes garbage at end of file [Warning(-10)]\n";
  const std::vector<std::string> kArgs[] = {
      {"--jobs", "3", "a.mid"},
      {"--jobs=3", "a.mid"},
      {"-quick", "--jobs", "1", "-newer", "a.mid"},
      {"--jobs=99999999999999999999", "a.mid"},  // more than can run: as many as may
      {"--jobs", "2", "--jobs=7", "a.mid"},      // the later count stands
  };
  for (const auto& args : kArgs) {
    SCOPED_TRACE(args[0]);
    const RunResult r = korvex(dir, args);
    EXPECT_EQ(r.out, line);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Jobs, TwoDashesEndTheOptions) {
  TempDir dir;
  dir.write("-odd.mid", trailing_garbage_midi());
  dir.write("sub/x.mid", trailing_garbage_midi());
  const RunResult r = korvex(dir, {"--jobs", "4", "--", "-odd.mid"});
  EXPECT_EQ(r.out, "-odd.mid: 10 bytes garbage at end of file [Warning(-10)]\n");
  EXPECT_EQ(r.status, 0);

  const RunResult all = korvex(dir, {"--"});  // no file arguments: the current directory
  EXPECT_EQ(all.out,
            "-odd.mid: 10 bytes garbage at end of file [Warning(-10)]\n"
            "sub/x.mid: 10 bytes garbage at end of file [Warning(-10)]\n");

  const RunResult not_first = korvex(dir, {"--", "--", "-odd.mid"});
  EXPECT_EQ(not_first.out, r.out) << "the second \"--\" is a file argument, found nowhere";
  EXPECT_EQ(not_first.err.find("invalid option"), std::string::npos);
}

// A file the program cannot open, even as root: a link to a file of the
// system that allows writing only. False when there is no way to make one.
bool write_only_file(const TempDir& dir, const std::string& name) {
  const std::string path = dir.write(name, "");
  if (geteuid() != 0) return chmod(path.c_str(), 0) == 0;
  unlink(path.c_str());
  const char* kWriteOnly = "/sys/bus/pci/rescan";
  if (access(kWriteOnly, F_OK) != 0 || open(kWriteOnly, O_RDONLY) >= 0) return false;
  return symlink(kWriteOnly, path.c_str()) == 0;
}

// A tree of every kind of file, many of them, so that several jobs have files
// in flight at once: clean, damaged in the events, with garbage, cut short,
// not MIDI, named like MIDI without a header, and one that cannot be opened.
class JobsTree : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 240; ++i) {
      const std::string folder = "songs/d" + std::to_string(i % 6) + "/";
      const std::string name = folder + "f" + std::to_string(i);
      switch (i % 6) {
        case 0: dir_.write(name + ".mid", clean_midi()); break;
        case 1: dir_.write(name + ".mid", trailing_garbage_midi() + std::string(i % 5, 'x')); break;
        case 2: dir_.write(name + ".kar", broken_events_midi()); break;
        case 3: dir_.write(name + ".mid", clean_midi().substr(0, 20 + i % 7)); break;
        case 4: dir_.write(name + ".txt", std::string(100 + i, 'a')); break;
        case 5: dir_.write(name + ".MID", "0123456789"); break;
      }
    }
    dir_.write("songs/d1/deeper/big.mid", clean_midi() + std::string(300000, 'y'));
    has_unreadable_ = write_only_file(dir_, "songs/d2/unreadable.mid");
  }

  // Standard output and standard error apart, the index file, and both
  // outputs through one file, for the same arguments with `jobs`.
  struct Outcome {
    RunResult apart;
    std::string index;
    std::string together;
  };
  Outcome run(const std::string& jobs, std::vector<std::string> args) {
    args.insert(args.begin(), {"--jobs", jobs});
    unlink((dir_ / "idx").c_str());
    Outcome outcome;
    outcome.apart = korvex(dir_, args);
    outcome.index = dir_.read("idx");
    unlink((dir_ / "idx").c_str());
    outcome.together =
        test_support::run_program(KORVEX_BINARY, args, dir_.path(), [] { dup2(1, 2); }).out;
    return outcome;
  }

  TempDir dir_;
  bool has_unreadable_ = false;
};

// The one figure that differs between any two runs: the time the --json
// summary tells.
std::string without_elapsed(std::string text) {
  const std::string key = "\"elapsed_seconds\":";
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const size_t end = text.find('}', at);
    text.erase(at + key.size(), end - at - key.size());
  }
  return text;
}

TEST_F(JobsTree, EveryJobCountPrintsAndStoresWhatOneJobDoes) {
  const std::vector<std::string> kOptionSets[] = {
      {"songs"},
      {"-quick", "songs"},
      {"-newer", "30", "songs"},
      {"-f", "idx", "songs"},
      {"-f", "idx", "-quick", "songs/*.mid", "songs"},
      // the same files twice in one run: the second time answered from the index
      {"-f", "idx", "songs/d1", "songs/d0", "songs/d1"},
      {"-f", "idx", "songs/d1", "songs/d1"},  // met again while still in flight
      {"--all", "--status", "songs"},
      {"--json", "--all", "-f", "idx", "songs", "songs/d2"},
      // the groups of the same notes, told after every verdict
      {"--duplicates", "songs"},
      {"--json", "--duplicates", "--facts", "-f", "idx", "songs"},
      // names and patterns that match nothing, told in their turn
      {"songs/d1/none*.mid", "songs/d1", "nothing.mid", "songs/d0"},
  };
  for (const auto& options : kOptionSets) {
    std::ostringstream line;
    for (const std::string& a : options) line << a << " ";
    const Outcome one = run("1", options);
    const bool tells_status =
        std::find(options.begin(), options.end(), "--status") != options.end();
    ASSERT_EQ(one.apart.status, tells_status ? 3 : 0) << line.str();
    EXPECT_NE(one.apart.out, "") << line.str();
    if (has_unreadable_ && options.size() == 1) {
      EXPECT_NE(one.apart.err.find("songs/d2/unreadable.mid: "), std::string::npos)
          << "the open failure is reported";
    }
    for (int jobs : kJobCounts) {
      SCOPED_TRACE(line.str() + "--jobs " + std::to_string(jobs));
      Outcome many = run(std::to_string(jobs), options);
      EXPECT_EQ(without_elapsed(many.apart.out), without_elapsed(one.apart.out));
      EXPECT_EQ(many.apart.err, one.apart.err);
      EXPECT_EQ(many.apart.status, one.apart.status);
      EXPECT_TRUE(many.index == one.index) << "the index files differ";
      EXPECT_EQ(without_elapsed(many.together), without_elapsed(one.together));
    }
  }
}

TEST_F(JobsTree, ARunOnAnIndexGivesTheSameForEveryJobCount) {
  // First a store, then runs that are answered (or, under -update, read
  // again) from it, each starting from the same index file.
  ASSERT_EQ(korvex(dir_, {"--jobs", "1", "-f", "base", "songs"}).status, 0);
  dir_.write("songs/d0/f0.mid", trailing_garbage_midi());  // a size that changed
  dir_.write("songs/d3/new.mid", trailing_garbage_midi());
  const std::string base = dir_.read("base");
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-f", "idx", "songs"}, {"-f", "idx", "-update", "songs"}}) {
    SCOPED_TRACE(options[1]);
    const auto run_with = [&](int jobs) {
      dir_.write("idx", base);
      std::vector<std::string> args = {"--jobs", std::to_string(jobs)};
      args.insert(args.end(), options.begin(), options.end());
      return korvex(dir_, args);
    };
    const RunResult one = run_with(1);
    EXPECT_NE(one.out.find("songs/d3/new.mid: "), std::string::npos) << "a new file, read";
    const std::string one_index = dir_.read("idx");
    for (int jobs : kJobCounts) {
      SCOPED_TRACE(jobs);
      const RunResult many = run_with(jobs);
      EXPECT_EQ(many.out, one.out);
      EXPECT_EQ(many.err, one.err);
      EXPECT_TRUE(dir_.read("idx") == one_index) << "the index files differ";
    }
  }
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Starts korvex in `dir` without waiting for it: standard input from
// `input`, standard output to the file "out" there, standard error to
// nowhere.
pid_t start_korvex(const TempDir& dir, const char* input, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(KORVEX_BINARY)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const int in = open(input, O_RDWR | O_NOCTTY);
    const int out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int none = open("/dev/null", O_RDWR);
    dup2(in, 0);
    dup2(out, 1);
    dup2(none, 2);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    execv(KORVEX_BINARY, argv.data());
    _exit(127);
  }
  return child;
}

// Waits until the run has opened its index, so that its stop signals are in
// place and its walk has begun, and then a little more: a bound, not a
// timing test.
void wait_for_index(const TempDir& dir) {
  for (int i = 0; i < 5000 && access((dir / "idx").c_str(), F_OK) != 0; ++i) usleep(1000);
  usleep(30 * 1000);
}

// Under a low limit of descriptors every verdict is still told, and told
// as one job tells it: the jobs and the directories kept open are sized by
// the limit, and the walk waits for a descriptor rather than report a file
// as one that cannot be opened. Many small directories, each of which the
// window would otherwise hold open while its files are read.
TEST(JobsLimit, ALowDescriptorLimitGivesWhatOneJobDoes) {
  TempDir dir;
  for (int i = 0; i < 200; ++i) {
    const std::string folder = "songs/d" + std::to_string(i) + "/";
    dir.write(folder + "a.mid", trailing_garbage_midi() + std::string(i % 5, 'x'));
    dir.write(folder + "b.mid", clean_midi());
    if (i % 7 == 0) dir.write(folder + "sub/c.kar", broken_events_midi());
  }
  const std::vector<std::string> kOptionSets[] = {
      {"songs"},
      {"--json", "songs"},
      {"-f", "idx", "songs"},
  };
  for (const auto& options : kOptionSets) {
    unlink((dir / "idx").c_str());
    std::vector<std::string> one_job = {"--jobs", "1"};
    one_job.insert(one_job.end(), options.begin(), options.end());
    const RunResult one = korvex(dir, one_job);
    ASSERT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), options[0] == "--json" ? 430 : 229)
        << options[0];
    for (const rlim_t limit : {20, 32, 48}) {
      for (const char* jobs : {"", "8", "64"}) {
        SCOPED_TRACE(testing::Message() << options[0] << " at " << limit << " descriptors, jobs "
                                        << (*jobs != '\0' ? jobs : "by default"));
        std::vector<std::string> args;
        if (*jobs != '\0') args = {"--jobs", jobs};
        args.insert(args.end(), options.begin(), options.end());
        unlink((dir / "idx").c_str());
        const RunResult r = test_support::run_program(KORVEX_BINARY, args, dir.path(), [limit] {
          const struct rlimit low = {limit, limit};
          setrlimit(RLIMIT_NOFILE, &low);
        });
        EXPECT_EQ(without_elapsed(r.out), without_elapsed(one.out));
        EXPECT_EQ(r.err, one.err);
        EXPECT_EQ(r.status, one.status);
      }
    }
  }
}

TEST(JobsStop, AStopSignalStoresAPrefixOfTheWalkAndNothingAfterIt) {
  TempDir dir;
  write_many(dir, 3000);
  const RunResult full = korvex(dir, {"--jobs", "1", "many"});  // also warms the page cache
  const std::vector<std::string> walk =
      json_file_paths(korvex(dir, {"--jobs", "1", "--json", "many"}).out);
  const std::vector<std::string> verdicts = split_lines(full.out);
  ASSERT_EQ(verdicts.size(), 3000u);

  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    unlink((dir / "idx").c_str());
    unlink((dir / "out").c_str());
    const pid_t child = start_korvex(dir, "/dev/null", {"--jobs", "8", "-f", "idx", "many"});
    wait_for_index(dir);
    kill(child, signal_number);
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by the normal path, not by the signal";
    const int status = WEXITSTATUS(wstatus);
    EXPECT_TRUE(status == 128 + signal_number || status == 0) << status;

    // What was printed is the start of the whole run's output.
    const std::vector<std::string> printed = split_lines(dir.read("out"));
    ASSERT_LE(printed.size(), verdicts.size());
    EXPECT_TRUE(std::equal(printed.begin(), printed.end(), verdicts.begin()));

    // What was stored is exactly the files printed: the next run reads
    // again just the files after them, in walk order, and tells them all.
    const RunResult rest = korvex(dir, {"--jobs", "8", "--json", "-f", "idx", "many"});
    EXPECT_EQ(json_file_paths(rest.out), walk);
    const std::vector<std::string> read_again = json_file_paths(rest.out, true);
    ASSERT_EQ(read_again.size(), walk.size() - printed.size());
    EXPECT_TRUE(std::equal(read_again.begin(), read_again.end(), walk.begin() + printed.size()));
  }
}

// Escape on the terminal ends the walk of the current argument at the point
// where it is seen; the next argument is walked whole.
TEST(JobsStop, EscapeEndsTheArgumentAtOnePointAndTheNextIsWalkedWhole) {
  TempDir dir;
  write_many(dir, 3000);
  for (int i = 0; i < 30; ++i) {
    dir.write("other/g" + std::to_string(i) + ".mid", trailing_garbage_midi());
  }
  const RunResult many = korvex(dir, {"--jobs", "1", "many"});
  const RunResult other = korvex(dir, {"--jobs", "1", "other"});
  const std::vector<std::string> walk =
      json_file_paths(korvex(dir, {"--jobs", "1", "--json", "many"}).out);
  const std::vector<std::string> verdicts = split_lines(many.out);
  const std::vector<std::string> other_verdicts = split_lines(other.out);

  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  const std::string keyboard = ptsname(terminal);
  const pid_t child =
      start_korvex(dir, keyboard.c_str(), {"--jobs", "8", "-f", "idx", "many", "other"});
  wait_for_index(dir);
  ASSERT_EQ(write(terminal, "\x1b", 1), 1);
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  close(terminal);
  ASSERT_TRUE(WIFEXITED(wstatus));
  EXPECT_EQ(WEXITSTATUS(wstatus), 0);

  // A start of the first argument's lines, then every line of the second.
  const std::vector<std::string> printed = split_lines(dir.read("out"));
  ASSERT_GE(printed.size(), other_verdicts.size());
  const size_t of_many = printed.size() - other_verdicts.size();
  ASSERT_LE(of_many, verdicts.size());
  EXPECT_TRUE(std::equal(printed.begin(), printed.begin() + of_many, verdicts.begin()));
  EXPECT_TRUE(std::equal(printed.begin() + of_many, printed.end(), other_verdicts.begin()));

  // Stored: exactly the files printed. The next run reads again only the
  // rest of the first argument.
  const RunResult rest = korvex(dir, {"--jobs", "8", "--json", "-f", "idx", "many", "other"});
  std::vector<std::string> every = walk;
  for (const std::string& path :
       json_file_paths(korvex(dir, {"--jobs", "1", "--json", "other"}).out)) {
    every.push_back(path);
  }
  EXPECT_EQ(json_file_paths(rest.out), every);
  const std::vector<std::string> read_again = json_file_paths(rest.out, true);
  ASSERT_EQ(read_again.size(), walk.size() - of_many);
  EXPECT_TRUE(std::equal(read_again.begin(), read_again.end(), walk.begin() + of_many));
}

}  // namespace
}  // namespace korvex_e2e
