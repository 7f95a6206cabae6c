// --archives end to end: members named by their archive, judged as the same
// files extracted would be (over archives of the shared corpus in every
// compression), damaged archives, the index and --repair over members.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "archive/archive_builder.h"
#include "run/e2e_support.h"

namespace korvex_e2e {
namespace {

using test_support::ArchiveBuilder;
using test_support::run_program;

// The output's blocks (a verdict line or JSON object with the problem
// lines of --all after it), each with `prefix` put before its path, sorted.
std::vector<std::string> sorted_blocks(const std::string& text, const std::string& prefix = "") {
  std::vector<std::string> blocks;
  std::istringstream in(text);
  const std::string path = "\"path\":\"";
  for (std::string line; std::getline(in, line);) {
    if (line[0] == ' ' && !blocks.empty()) {
      blocks.back() += "\n" + line;
      continue;
    }
    const size_t at = line.find(path);
    if (line[0] != '{') {
      line.insert(0, prefix);
    } else if (at != std::string::npos) {
      line.insert(at + path.size(), prefix);
    }
    blocks.push_back(line);
  }
  std::sort(blocks.begin(), blocks.end());
  return blocks;
}

// The summary object without its time.
std::string timeless(std::string out) {
  const size_t at = out.find(",\"elapsed_seconds\":");
  if (at != std::string::npos) out.erase(at, out.find('}', at) - at);
  return out;
}

const std::string kSong = clean_midi();

TEST(Archives, CorpusArchivesAreJudgedAsTheExtractedTree) {
  if (!std::filesystem::is_directory(KORVEX_SHARED_CORPUS)) GTEST_SKIP() << "no shared corpus";
  TempDir dir;
  std::filesystem::create_directory_symlink(KORVEX_SHARED_CORPUS, dir / "tree");
  const struct {
    const char* name;
    const char* command;
  } kArchives[] = {
      {"c.tar", "tar -chf c.tar tree"},        {"c.tar.gz", "tar -chzf c.tar.gz tree"},
      {"c.tar.xz", "tar -chJf c.tar.xz tree"}, {"c.tar.zst", "tar -ch --zstd -f c.tar.zst tree"},
      {"c.zip", "zip -qr c.zip tree"},
  };
  for (const char* options : {"", "--json", "--all"}) {
    SCOPED_TRACE(options);
    std::vector<std::string> args;
    if (*options != '\0') args.push_back(options);
    args.push_back("tree");
    const RunResult tree = korvex(dir, args);
    ASSERT_EQ(tree.status, 0) << tree.err;
    for (const auto& archive : kArchives) {
      SCOPED_TRACE(archive.name);
      if (*options == '\0') {
        const RunResult made = run_program("/bin/sh", {"-c", archive.command}, dir.path());
        if (made.status == 127) GTEST_SKIP() << archive.command << ": no such command";
        ASSERT_EQ(made.status, 0) << made.err;
      }
      args.back() = archive.name;
      args.insert(args.begin(), "--archives");
      const RunResult members = korvex(dir, args);
      args.erase(args.begin());
      EXPECT_EQ(members.status, 0) << members.err;
      EXPECT_EQ(members.err, tree.err);
      EXPECT_EQ(sorted_blocks(timeless(members.out)),
                sorted_blocks(timeless(tree.out), std::string(archive.name) + "/"));
      if (*options == '\0') {
        // One job reads every member on the main thread: the same lines.
        const RunResult one = korvex(dir, {"--archives", "--jobs", "1", archive.name});
        EXPECT_EQ(one.out, members.out);
        EXPECT_EQ(one.err, members.err);
      }
    }
  }
}

std::string tar_gz(const std::vector<std::pair<std::string, std::string>>& members) {
  ArchiveBuilder builder(ARCHIVE_FORMAT_TAR_PAX_RESTRICTED);
  builder.filter(ARCHIVE_FILTER_GZIP);
  for (const auto& [name, data] : members) builder.add(name, data);
  return builder.bytes();
}

TEST(Archives, AreFilesAsAnyOtherWithoutTheOption) {
  TempDir dir;
  dir.write("in/songs.tgz", tar_gz({{"a.mid", broken_events_midi()}}));
  dir.write("in/b.mid", kSong);
  const RunResult run = korvex(dir, {"--status", "in"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

// Members come in the archive's order, a file's name rules apply to them,
// and what is no plain file is passed over; names are shown as files' are.
TEST(Archives, MembersAreNamedByTheirArchive) {
  TempDir dir;
  dir.write("in/songs.data", ArchiveBuilder(ARCHIVE_FORMAT_TAR_GNUTAR)
                                 .add("z/late.mid", trailing_garbage_midi())
                                 .add("z", "", AE_IFDIR)
                                 .add("a/link.mid", "", AE_IFLNK)
                                 .add("a/headerless.MID", "no header at all")
                                 .add("a/notes.txt", "no MIDI file")
                                 .add("a/header-only", broken_events_midi())
                                 .add("caf\xe9\x1b.mid", broken_events_midi())
                                 .bytes());
  const RunResult run = korvex(dir, {"--archives", "--status", "in"});
  EXPECT_EQ(run.out,
            "in/songs.data/z/late.mid: 10 bytes garbage at end of file [Warning(-10)]\n"
            "in/songs.data/a/headerless.MID: missing midi header MThd [Error(10)]\n"
            "in/songs.data/a/header-only: illegal midi command 3C [Error(8)]\n"
            "\"in/songs.data/caf\xe9\\x1b.mid\": illegal midi command 3C [Error(8)]\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 3);
  const RunResult json = korvex(dir, {"--archives", "--json", "in/songs.data"});
  EXPECT_NE(json.out.find("\\u001B.mid\",\"path_bytes\":\"aW4vc29uZ3MuZGF0YS9jYWbpGy5taWQ=\""),
            std::string::npos)
      << json.out;
}

// A damaged archive is told with libarchive's reason and counted as a file
// that cannot be read; the members before the damage keep their verdicts
// and the next argument is checked.
TEST(Archives, DamagedArchiveIsToldAndTheRunGoesOn) {
  TempDir dir;
  const std::string whole = ArchiveBuilder(ARCHIVE_FORMAT_TAR_USTAR)
                                .add("a.mid", broken_events_midi())
                                .add("b.mid", std::string(100000, 'x'))
                                .add("c.mid", kSong)
                                .bytes();
  dir.write("cut.tar", whole.substr(0, 50000));
  dir.write("after.mid", trailing_garbage_midi());
  const std::string kMembers = "cut.tar/a.mid: illegal midi command 3C [Error(8)]\n";
  const std::string kAfter = "after.mid: 10 bytes garbage at end of file [Warning(-10)]\n";
  const RunResult run = korvex(dir, {"--archives", "--status", "cut.tar", "after.mid"});
  EXPECT_EQ(run.out, kMembers + kAfter);
  EXPECT_EQ(run.err, "cut.tar: damaged archive: Truncated tar archive\n");
  EXPECT_EQ(run.status, 3);

  const RunResult json = korvex(dir, {"--archives", "--json", "cut.tar", "after.mid"});
  EXPECT_NE(json.out.find("{\"type\":\"error\",\"path\":\"cut.tar\","
                          "\"message\":\"damaged archive: Truncated tar archive\"}\n"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"unreadable\":1,"), std::string::npos) << json.out;
}

// A zip's members are read by the jobs: damage one of them finds ends the
// archive where it lies, the members after it untold, at every job count.
TEST(Archives, DamageFoundByAJobEndsTheArchiveInItsTurn) {
  TempDir dir;
  std::string zip = ArchiveBuilder(ARCHIVE_FORMAT_ZIP)
                        .option("zip:compression=store")
                        .add("a.mid", broken_events_midi())
                        .add("b.mid", kSong)
                        .add("c.mid", broken_events_midi())
                        .bytes();
  // A byte of b.mid's track, so that its CRC fails.
  zip[zip.find("MTrk", zip.find("MTrk") + 1) + 8] ^= 1;
  dir.write("s.zip", zip);
  dir.write("after.mid", trailing_garbage_midi());
  std::string first_err;
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    const RunResult run = korvex(dir, {"--archives", "--jobs", jobs, "s.zip", "after.mid"});
    EXPECT_EQ(run.out,
              "s.zip/a.mid: illegal midi command 3C [Error(8)]\n"
              "after.mid: 10 bytes garbage at end of file [Warning(-10)]\n");
    // libarchive's reason: a stored member's end is found by its CRC.
    const std::string kDamage = "s.zip: damaged archive: ";
    EXPECT_EQ(run.err.substr(0, kDamage.size()), kDamage);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    if (first_err.empty()) first_err = run.err;
    EXPECT_EQ(run.err, first_err);
  }
}

// The index keys a member by its name and size: a second run answers every
// member, and a member whose size changed is read again.
TEST(Archives, IndexAnswersMembers) {
  TempDir dir;
  dir.write("s.tgz", tar_gz({{"a.mid", kSong}, {"b.mid", broken_events_midi()}}));
  const RunResult first = korvex(dir, {"--archives", "-f", "idx", "--json", "s.tgz"});
  EXPECT_EQ(json_file_paths(first.out, true),
            (std::vector<std::string>{"s.tgz/a.mid", "s.tgz/b.mid"}));
  const RunResult second = korvex(dir, {"--archives", "-f", "idx", "--json", "s.tgz"});
  EXPECT_EQ(json_file_paths(second.out), (std::vector<std::string>{"s.tgz/a.mid", "s.tgz/b.mid"}));
  EXPECT_EQ(json_file_paths(second.out, true), std::vector<std::string>{});
  dir.write("s.tgz", tar_gz({{"a.mid", kSong + "x"}, {"b.mid", broken_events_midi()}}));
  const RunResult changed = korvex(dir, {"--archives", "-f", "idx", "--json", "s.tgz"});
  EXPECT_EQ(json_file_paths(changed.out, true), std::vector<std::string>{"s.tgz/a.mid"});
}

// Copies of mended members lie below the archive's path; a member whose
// own path climbs out of the archive gets none.
TEST(Archives, RepairWritesMembersBelowTheirArchive) {
  TempDir dir;
  const std::string garbage = trailing_garbage_midi();
  dir.write("in/s.zip", ArchiveBuilder(ARCHIVE_FORMAT_ZIP)
                            .add("d/a.mid", garbage)
                            .add("../up.mid", garbage)
                            .add("/root.mid", garbage)
                            .add("d/../../side.mid", garbage)
                            .bytes());
  const RunResult run = korvex(dir, {"--archives", "--repair", "out", "in"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string kLeadsOut = "  not repaired: its path leads out of the repair directory\n";
  const std::string kCut = "  cut 10 bytes at byte 34 (0x22): data after the last track\n";
  const std::string kVerdict = ": 10 bytes garbage at end of file [Warning(-10)]\n";
  EXPECT_EQ(run.out, "in/s.zip/d/a.mid" + kVerdict + kCut +
                         "  repaired copy: out/in/s.zip/d/a.mid\n" + "in/s.zip/../up.mid" +
                         kVerdict + kLeadsOut + "in/s.zip//root.mid" + kVerdict + kLeadsOut +
                         "in/s.zip/d/../../side.mid" + kVerdict + kLeadsOut);
  EXPECT_EQ(dir.read("out/in/s.zip/d/a.mid"), kSong);
  EXPECT_FALSE(std::filesystem::exists(dir / "out/in/up.mid"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out/in/side.mid"));
}

// A member beyond the size limit is judged too large without being
// decompressed: a sparse member of 3 GiB, a few blocks in the archive.
TEST(Archives, MemberBeyondTheLimitIsTooLargeUnread) {
  TempDir dir;
  const RunResult made = run_program(
      "/bin/sh", {"-c", "truncate -s 3G big.mid && tar --sparse -cf big.tar big.mid && rm big.mid"},
      dir.path());
  if (made.status != 0) GTEST_SKIP() << "no sparse tar here: " << made.err;
  const RunResult run = korvex(dir, {"--archives", "big.tar"});
  EXPECT_EQ(run.out, "big.tar/big.mid: file too large to check [Error(11)]\n");
  EXPECT_EQ(run.err, "");
}

// A sparse member that ends in a hole is judged at the length its header
// gives, as the file extracted is.
TEST(Archives, SparseMemberEndingInAHoleKeepsItsLength) {
  TempDir dir;
  dir.write("sparse.mid", broken_events_midi());
  const RunResult made = run_program(
      "/bin/sh", {"-c", "truncate -s 100000 sparse.mid && tar --sparse -cf s.tar sparse.mid"},
      dir.path());
  if (made.status != 0) GTEST_SKIP() << "no sparse tar here: " << made.err;
  const RunResult member = korvex(dir, {"--archives", "--json", "s.tar"});
  const RunResult file = korvex(dir, {"--json", "sparse.mid"});
  EXPECT_EQ(member.out.substr(0, member.out.find('\n')),
            "{\"type\":\"file\",\"path\":\"s.tar/" +
                file.out.substr(file.out.find("sparse.mid"),
                                file.out.find('\n') - file.out.find("sparse.mid")));
}

// -newer takes a member's stored time.
TEST(Archives, NewerTakesTheMembersTime) {
  TempDir dir;
  dir.write("s.tar", ArchiveBuilder(ARCHIVE_FORMAT_TAR_USTAR)
                         .add("old.mid", broken_events_midi(), AE_IFREG, 1000000000)
                         .add("new.mid", broken_events_midi(), AE_IFREG, std::time(nullptr))
                         .bytes());
  const RunResult run = korvex(dir, {"--archives", "-newer", "10", "s.tar"});
  EXPECT_EQ(run.out, "s.tar/new.mid: illegal midi command 3C [Error(8)]\n");
}

}  // namespace
}  // namespace korvex_e2e
