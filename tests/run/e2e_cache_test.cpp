// The index file of "-f" end to end: what a run stores, what a later run
// answers from it, and that no damaged index or interrupted run breaks it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "run/e2e_support.h"
#include "support/deep_tree.h"
#include "util/endian.h"
#include "zrdb/zrdata.h"

namespace korvex_e2e {
namespace {

constexpr size_t kEmptyIndexSize = 261423;  // header, index record, 257 pages

uint32_t header_field(const std::string& index, size_t offset) {
  return korvex::load_le32(reinterpret_cast<const uint8_t*>(index.data()) + offset);
}

const std::string kGarbageLine = ": 10 bytes garbage at end of file [Warning(-10)]\n";

TEST(Cache, NewIndexAfterARunThatStoresNothing) {
  TempDir dir;
  dir.write("empty/none.txt", "not midi at all, long enough");
  const RunResult r = korvex(dir, {"-f", "idx", "empty"});
  ASSERT_EQ(r.status, 0);
  const std::string index = dir.read("idx");
  ASSERT_EQ(index.size(), kEmptyIndexSize);
  EXPECT_EQ(index.substr(0, 7), std::string("ZRFILE\0", 7));
  EXPECT_EQ(header_field(index, 7), kEmptyIndexSize) << "end_of_data";
  EXPECT_EQ(header_field(index, 11), 0u) << "free_head: nothing released";
  EXPECT_EQ(header_field(index, 15), 19u) << "root: the hash index first";

  ASSERT_EQ(korvex(dir, {"-f", "idx", "empty"}).status, 0);
  EXPECT_EQ(dir.read("idx"), index) << "reopening attaches the index and writes nothing";
}

TEST(Cache, RefusesAFileThatIsNoIndexAndChecksNothing) {
  TempDir dir;
  dir.write("notes.idx", "these are my notes, not an index");
  dir.write("a.mid", trailing_garbage_midi());
  const RunResult r = korvex(dir, {"-f", "notes.idx", "a.mid"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "cannot modify index notes.idx\nnotes.idx: not an index file\n");
  EXPECT_EQ(dir.read("notes.idx"), "these are my notes, not an index");

  const RunResult nowhere = korvex(dir, {"-f", "no/such/dir/idx", "a.mid"});
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_EQ(nowhere.err,
            "cannot modify index no/such/dir/idx\nno/such/dir/idx: No such file or directory\n");
}

// An index must be a regular file: a device or a FIFO can neither hold one
// nor be written back, so it is refused before any file is checked, and a
// FIFO no other process writes to never holds the run up.
TEST(Cache, RefusesAnIndexThatIsNoRegularFile) {
  TempDir dir;
  dir.write("a.mid", broken_events_midi());
  ASSERT_EQ(mkfifo((dir / "fifo.idx").c_str(), 0644), 0);
  struct Case {
    std::string index;
    std::string reason;
  };
  const Case kCases[] = {
      {"/dev/null", "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {"fifo.idx", "not a regular file"},
      {".", "Is a directory"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.index);
    const RunResult r = korvex(dir, {"-f", c.index, "a.mid"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "") << "nothing checked";
    EXPECT_EQ(r.err, "cannot modify index " + c.index + "\n" + c.index + ": " + c.reason + "\n");
  }
}

TEST(Cache, FirstStoreOfAThirteenCharacterPath) {
  TempDir dir;
  dir.write("songs/abc.mid", trailing_garbage_midi());
  ASSERT_EQ(korvex(dir, {"-f", "idx", "songs/nothing"}).status, 0);
  ASSERT_EQ(korvex(dir, {"-f", "idx", "songs/abc.mid"}).status, 0);
  const std::string index = dir.read("idx");
  // The record (13 + 76), the bucket list (15), its directory page (17) and
  // its leaf page (93).
  EXPECT_EQ(header_field(index, 7), kEmptyIndexSize + 214);
  const size_t record = kEmptyIndexSize;
  EXPECT_EQ(static_cast<uint8_t>(index[record]), 144) << "type of a check result";
  EXPECT_EQ(korvex::load_le16(reinterpret_cast<const uint8_t*>(index.data()) + record + 1), 86);
  EXPECT_EQ(index.substr(record + 3 + 72, 14), std::string("songs/abc.mid\0", 14));
  EXPECT_EQ(index.substr(record + 3 + 6, 32), std::string("10 bytes garbage at end of file\0", 32));
  EXPECT_EQ(korvex::load_le16(reinterpret_cast<const uint8_t*>(index.data()) + record + 3 + 4),
            0xFFF6)
      << "code -10";
}

TEST(Cache, UnchangedSizeIsAnsweredWithoutOpeningTheFile) {
  TempDir dir;
  const std::string original = trailing_garbage_midi();
  dir.write("a.mid", original);
  ASSERT_EQ(korvex(dir, {"-f", "idx", "a.mid"}).out, "a.mid" + kGarbageLine);

  // Other bytes of the same size: a read would find no header at all.
  dir.write("a.mid", std::string(original.size(), 'z'));
  const RunResult cached = korvex(dir, {"-f", "idx", "a.mid"});
  EXPECT_EQ(cached.out, "a.mid" + kGarbageLine) << "the old verdict, from the index";
  EXPECT_EQ(cached.err, "");
  EXPECT_TRUE(json_file_paths(korvex(dir, {"--json", "-f", "idx", "a.mid"}).out, true).empty())
      << "never opened";

  // A new size makes it read again; its record is overwritten in place.
  const size_t index_size = dir.read("idx").size();
  dir.write("a.mid", original + "1234");
  EXPECT_EQ(korvex(dir, {"-f", "idx", "a.mid"}).out,
            "a.mid: 14 bytes garbage at end of file [Warning(-10)]\n");
  EXPECT_EQ(dir.read("idx").size(), index_size);
  EXPECT_TRUE(json_file_paths(korvex(dir, {"--json", "-f", "idx", "a.mid"}).out, true).empty());
}

TEST(Cache, UpdateReadsAgainOnlyFilesWhoseVerdictHasAMessage) {
  TempDir dir;
  dir.write("songs/bad.mid", trailing_garbage_midi());
  dir.write("songs/good.mid", clean_midi());
  ASSERT_EQ(korvex(dir, {"-f", "idx", "songs"}).status, 0);
  const RunResult r = korvex(dir, {"-update", "-f", "idx", "songs"});
  EXPECT_EQ(r.out, "songs/bad.mid" + kGarbageLine);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(json_file_paths(korvex(dir, {"--json", "-update", "-f", "idx", "songs"}).out, true),
            std::vector<std::string>{"songs/bad.mid"});
  EXPECT_TRUE(json_file_paths(korvex(dir, {"--json", "-f", "idx", "songs"}).out, true).empty());
}

TEST(Cache, PathsSharingABucketAreEachFoundByTheirOwnPath) {
  // Two names whose keys fall into the same one of the 64007 buckets.
  std::string first, second;
  std::set<uint32_t> seen;
  std::vector<std::string> names;
  for (int i = 0; second.empty(); ++i) {
    std::string name = "f" + std::to_string(i) + ".mid";
    const uint32_t bucket = korvex::HashIndex::key_hash(name.c_str()) % 64007;
    for (const std::string& other : names) {
      if (korvex::HashIndex::key_hash(other.c_str()) % 64007 == bucket) {
        first = other;
        second = name;
      }
    }
    if (seen.insert(bucket).second) names.push_back(name);
  }
  TempDir dir;
  dir.write(first, trailing_garbage_midi());
  dir.write(second, trailing_garbage_midi() + "12");
  ASSERT_EQ(korvex(dir, {"-f", "idx", first, second}).status, 0);
  const RunResult r = korvex(dir, {"-f", "idx", first, second});
  EXPECT_EQ(r.out,
            first + kGarbageLine + second + ": 12 bytes garbage at end of file [Warning(-10)]\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(
      json_file_paths(korvex(dir, {"--json", "-f", "idx", first, second}).out, true).empty())
      << "both answered from the index";
}

// The file object of a --json run up to its "cached" member: what a run
// says of the file, whether or not an index answered it.
std::string told_of_file(const std::string& json_out) {
  return json_out.substr(0, json_out.find(",\"cached\":"));
}

// The four sets of rules a verdict can be made by. A file whose framing is
// sound and whose events are not is clean for -quick and an error for a full
// run, so a verdict of one set that answered a run of another would show.
const std::vector<std::vector<std::string>> kRuleSets = {
    {}, {"-quick"}, {"--strict"}, {"-quick", "--strict"}};

std::vector<std::string> run_args(std::vector<std::string> rules,
                                  const std::vector<std::string>& rest) {
  rules.insert(rules.end(), rest.begin(), rest.end());
  return rules;
}

// The --json output of a run of `rules` over songs with the index idx.
std::string json_with_index(const TempDir& dir, const std::vector<std::string>& rules) {
  return korvex(dir, run_args(rules, {"--json", "-f", "idx", "songs"})).out;
}

bool answered_from_index(const std::string& json_out) {
  return json_out.find("\"cached\":true") != std::string::npos;
}

TEST(Cache, AVerdictAnswersOnlyRunsOfTheRulesThatMadeIt) {
  for (const auto& stored_by : kRuleSets) {
    for (const auto& asked_by : kRuleSets) {
      SCOPED_TRACE(testing::Message() << "stored by " << testing::PrintToString(stored_by)
                                      << ", asked by " << testing::PrintToString(asked_by));
      TempDir dir;
      dir.write("songs/a.mid", broken_events_midi());
      const std::string own = korvex(dir, run_args(asked_by, {"--json", "songs"})).out;
      ASSERT_EQ(korvex(dir, run_args(stored_by, {"-f", "idx", "songs"})).status, 0);
      const std::string asked = json_with_index(dir, asked_by);
      EXPECT_EQ(told_of_file(asked), told_of_file(own));
      EXPECT_EQ(answered_from_index(asked), stored_by == asked_by);
      EXPECT_TRUE(answered_from_index(json_with_index(dir, asked_by)))
          << "the record rewritten for the rules that asked answers them";
    }
  }
}

// Records written before their checks named every set of rules: a full run
// and a -quick run left the same check, and --strict one of its own. None
// of them may answer, since any of them may hold a -quick verdict; each is
// read again and rewritten.
TEST(Cache, ARecordOfAnEarlierVersionAnswersNoRun) {
  struct Case {
    const char* what;
    uint32_t check;  // of songs/abc.mid, 44 bytes, 10 bytes garbage at end of file
  };
  const Case kCases[] = {
      {"a full or -quick run", 0x7C93B474},
      {"a --strict or -quick --strict run", 0x7C2C2043},
  };
  for (const Case& c : kCases) {
    for (const auto& rules : kRuleSets) {
      SCOPED_TRACE(testing::Message() << c.what << ", asked by " << testing::PrintToString(rules));
      TempDir dir;
      dir.write("songs/abc.mid", trailing_garbage_midi());
      ASSERT_EQ(korvex(dir, run_args(rules, {"-f", "idx", "songs"})).status, 0);
      std::string index = dir.read("idx");
      ASSERT_EQ(index.substr(kEmptyIndexSize + 3 + 72, 14), std::string("songs/abc.mid\0", 14));
      korvex::store_le32(reinterpret_cast<uint8_t*>(index.data()) + kEmptyIndexSize + 3 + 68,
                         c.check);
      dir.write("idx", index);
      EXPECT_FALSE(answered_from_index(json_with_index(dir, rules)));
      EXPECT_TRUE(answered_from_index(json_with_index(dir, rules))) << "once rewritten";
    }
  }
}

// A file whose path no record can hold (over 65,462 bytes) is judged in
// every run and never stored; the index keeps working for every other file.
TEST(Cache, AFileWhosePathNoRecordHoldsIsJudgedAndNeverStored) {
  const std::string kName(250, 'd');
  constexpr int kLevels = 262;  // 262 * 251 bytes: the file at the bottom is past the limit
  TempDir dir;
  std::string expected;
  std::string chain;
  ASSERT_TRUE(test_support::make_chain(dir.path(), kName, kLevels, [&](int fd, int level) {
    chain += kName + "/";
    if (level != 100 && level != kLevels) return;
    test_support::write_file_at(fd, "f.mid", trailing_garbage_midi());
    expected += chain + "f.mid" + kGarbageLine;
  }));
  ASSERT_GT(chain.size() + 5, 65462u);
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    const RunResult r = korvex(dir, {"-f", "idx", kName});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected);
  }
  const std::vector<std::string> read =
      json_file_paths(korvex(dir, {"--json", "-f", "idx", kName}).out, true);
  ASSERT_EQ(read.size(), 1u) << "the shorter path is answered from the index";
  EXPECT_EQ(read[0], chain + "f.mid");
}

TEST(Cache, RefusesAnIndexAnotherRunHolds) {
  TempDir dir;
  dir.write("a.mid", trailing_garbage_midi());
  ASSERT_EQ(korvex(dir, {"-f", "idx", "a.mid"}).status, 0);
  const std::string before = dir.read("idx");
  const int held = open((dir / "idx").c_str(), O_RDWR);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  dir.write("a.mid", trailing_garbage_midi() + "1");
  const RunResult r = korvex(dir, {"-f", "idx", "a.mid"});
  close(held);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cannot modify index idx\nidx: in use by another run\n");
  EXPECT_EQ(dir.read("idx"), before);
}

TEST(Cache, AFullDiskIsReportedAndNotTakenForSuccess) {
  TempDir dir;
  for (int i = 0; i < 30; ++i)
    dir.write("songs/s" + std::to_string(i) + ".mid", trailing_garbage_midi());
  // Room for the new index and a few records, not for all of them.
  const RunResult r =
      test_support::run_program(KORVEX_BINARY, {"-f", "idx", "songs"}, dir.path(), [] {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {kEmptyIndexSize + 700, kEmptyIndexSize + 700};
        setrlimit(RLIMIT_FSIZE, &limit);
      });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cannot modify index idx\nidx: File too large\n");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 30) << "every verdict is still printed";
}

// Every damaged index is either refused or used; the run never crashes and
// every verdict it prints is the file's own.
TEST(Cache, SurvivesAnIndexTruncatedAnywhere) {
  TempDir dir;
  dir.write("a.mid", trailing_garbage_midi());
  dir.write("b.mid", broken_events_midi());
  ASSERT_EQ(korvex(dir, {"-f", "idx", "a.mid", "b.mid"}).status, 0);
  const std::string whole = dir.read("idx");
  const std::string expected =
      "a.mid" + kGarbageLine + "b.mid: illegal midi command 3C [Error(8)]\n";
  for (size_t cut :
       {size_t{0}, size_t{5}, size_t{19}, size_t{25}, size_t{34}, size_t{500}, size_t{1071},
        size_t{5000}, kEmptyIndexSize - 1, kEmptyIndexSize + 50, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    dir.write("cut.idx", whole.substr(0, cut));
    const RunResult r = korvex(dir, {"-f", "cut.idx", "a.mid", "b.mid"});
    ASSERT_LT(r.status, 2) << r.err;
    if (r.status == 0) {
      EXPECT_EQ(r.out, expected);
      EXPECT_EQ(korvex(dir, {"-f", "cut.idx", "a.mid", "b.mid"}).out, expected);
    } else {
      EXPECT_EQ(r.err, "cannot modify index cut.idx\ncut.idx: not an index file\n");
    }
  }
}

TEST(Cache, AnInterruptedRunLeavesACompleteIndex) {
  TempDir dir;
  write_many(dir, 3000);
  ASSERT_EQ(korvex(dir, {"-f", "warm", "many"}).status, 0);  // warm the page cache
  const pid_t child = fork();
  if (child == 0) {
    const int none = open("/dev/null", O_RDWR);
    dup2(none, 0);
    dup2(none, 1);
    dup2(none, 2);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    execl(KORVEX_BINARY, KORVEX_BINARY, "-f", "idx", "many", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The index is created once the stop signals are handled: a signal sent
  // sooner (a slow start under a sanitizer, a busy machine) would end the
  // process before it could stop on the normal path.
  for (int waited = 0; waited < 1000 && access((dir / "idx").c_str(), F_OK) != 0; ++waited) {
    usleep(10 * 1000);
  }
  usleep(20 * 1000);
  kill(child, SIGINT);
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by the normal path, not by the signal";
  const int status = WEXITSTATUS(wstatus);
  EXPECT_TRUE(status == 128 + SIGINT || status == 0) << status;

  // The index is whole: a later run uses it and stores the rest.
  const RunResult rest = korvex(dir, {"-f", "idx", "many"});
  ASSERT_EQ(rest.status, 0);
  const RunResult full = korvex(dir, {"-f", "idx", "many"});
  EXPECT_EQ(full.out, rest.out);
  EXPECT_EQ(full.err.find(".mid\t\t\r"), std::string::npos) << "every file answered from the index";
}

TEST(Cache, AReaderThatGoesAwayEndsTheRunAndKeepsTheIndex) {
  TempDir dir;
  write_many(dir, 2000);  // more verdict lines than a pipe holds
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  if (child == 0) {
    const int none = open("/dev/null", O_RDWR);
    dup2(none, 0);
    dup2(pipe_fds[1], 1);
    dup2(none, 2);
    close(pipe_fds[0]);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    execl(KORVEX_BINARY, KORVEX_BINARY, "-f", "idx", "many", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipe_fds[1]);
  char line[64];
  ASSERT_GT(read(pipe_fds[0], line, sizeof line), 0);
  close(pipe_fds[0]);  // like `| head -n 1`
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  ASSERT_TRUE(WIFEXITED(wstatus)) << "not killed by SIGPIPE";
  EXPECT_EQ(WEXITSTATUS(wstatus), 128 + SIGPIPE);
  EXPECT_EQ(korvex(dir, {"-f", "idx", "many"}).status, 0) << "the index is still usable";
}

}  // namespace
}  // namespace korvex_e2e
