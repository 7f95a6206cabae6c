// --repair end to end: the copies written and where, the report of each
// edit, refusals, the same copies for every job count, nothing written over
// the copies themselves, paths that get no copy, and copies that a strict
// reader of the format loads.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "checker/e2e_support.h"

namespace korvex_e2e {
namespace {

using test_support::run_program;

// Runs the korvex program with --repair in a fresh temporary directory for each test, then
// compares its report, its exit status and the copies it leaves. The tests write damaged files,
// start the program and read the copy directory back, where clean_midi is the yardstick: damage
// added around that file or cut from its end must be undone byte for byte. Where a test starts the
// program twice, the order matters, since the second run meets the copies or the index left by the
// first.
const std::string kEnd = bytes({0x00, 0xFF, 0x2F, 0x00});

// A collection with one file of each kind: sound, mendable, refused.
void write_collection(const TempDir& dir) {
  // Three of these five files can be mended, so a repair of in/ leaves three copies. The counts of
  // 3, 33 and 4 in the tests below rest on this and change with a mendable file added here.
  dir.write("in/sound.mid", clean_midi());
  dir.write("in/garbage.mid", trailing_garbage_midi());
  // The file of 34 bytes loses its last two, so the end-of-track event that starts at byte 30
  // keeps only 00 FF. A repair has to put a whole event in place of that stump.
  dir.write("in/sub/cut.mid", clean_midi().substr(0, clean_midi().size() - 2));
  dir.write("in/broken.mid", broken_events_midi());
  dir.write("in/sub/before.mid", "junk" + clean_midi());
}

std::vector<std::string> files_below(const std::string& root) {
  std::vector<std::string> files;
  // A run that mends nothing may leave no directory, and recursive_directory_iterator throws on a
  // missing root, so that case gives an empty list.
  if (!std::filesystem::exists(root)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  // The iterator promises no order, and the tests need the same list from one run to the next.
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Repair, WritesMendedCopiesAndTellsEachEdit) {
  TempDir dir;
  write_collection(dir);
  const RunResult run = korvex(dir, {"--repair", "out", "--jobs", "1", "in"});
  EXPECT_EQ(run.status, 0);
  // Offsets are those of the damaged file. For cut.mid both edits stand at byte 30: of its 32
  // bytes two are cut and four appended, 32 - 2 + 4 = 34, the length of clean_midi. sound.mid has
  // no line.
  EXPECT_EQ(run.out,
            "in/broken.mid: illegal midi command 3C [Error(8)]\n"
            "  not repaired: illegal midi command 3C in track 1\n"
            "in/garbage.mid: 10 bytes garbage at end of file [Warning(-10)]\n"
            "  cut 10 bytes at byte 34 (0x22): data after the last track\n"
            "  repaired copy: out/in/garbage.mid\n"
            "in/sub/before.mid: 4 bytes garbage at beginning of file [Warning(-10)]\n"
            "  cut 4 bytes at byte 0 (0x0): data before the header\n"
            "  repaired copy: out/in/sub/before.mid\n"
            "in/sub/cut.mid: unexpected end of file [Error(7)]\n"
            "  append 4 bytes at byte 30 (0x1E): track 1 is cut off by the end of the file\n"
            "  cut 2 bytes at byte 30 (0x1E): the incomplete last event of track 1\n"
            "  repaired copy: out/in/sub/cut.mid\n");
  EXPECT_EQ(dir.read("out/in/garbage.mid"), clean_midi());
  EXPECT_EQ(dir.read("out/in/sub/before.mid"), clean_midi());
  EXPECT_EQ(dir.read("out/in/sub/cut.mid"), clean_midi()) << "only the end-of-track event was cut";
  EXPECT_EQ(files_below(dir / "out").size(), 3u) << "a sound or refused file gets no copy";
}

TEST(Repair, JsonCarriesTheEditsOrTheReasonAndTheCounts) {
  TempDir dir;
  write_collection(dir);
  const RunResult run =
      korvex(dir, {"--repair", "out", "--json", "in/garbage.mid", "in/broken.mid"});
  // The text matched runs on to the closing braces and the newline, so it also shows that there is
  // exactly one edit and that the repair object ends its line.
  EXPECT_NE(run.out.find("\"repair\":{\"path\":\"out/in/garbage.mid\",\"edits\":[{\"action\":"
                         "\"cut\",\"offset\":34,\"length\":10,\"code\":-10,\"why\":\"data after "
                         "the last track\"}]}}\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\"repair\":{\"refused\":\"illegal midi command 3C in track 1\"}}\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("\"unreadable\":0,\"repaired\":1,\"refused\":1,"), std::string::npos);
}

TEST(Repair, CopiesAreTheSameForEveryJobCountAndNothingIsWrittenOverThem) {
  TempDir dir;
  write_collection(dir);
  for (int i = 0; i < 30; ++i) {
    // Each file gets i bytes in front and i % 3 bytes behind its garbage, so f4 has four x and one
    // y. The edits differ from file to file, and report lines mixed up between jobs would show.
    dir.write("in/many/f" + std::to_string(i) + ".mid",
              std::string(i, 'x') + trailing_garbage_midi() + std::string(i % 3, 'y'));
  }
  const RunResult one = korvex(dir, {"--repair", "one", "--jobs", "1", "in"});
  for (const char* jobs : {"2", "8"}) {
    SCOPED_TRACE(jobs);
    const std::string out = std::string("jobs") + jobs;
    const RunResult many = korvex(dir, {"--repair", out, "--jobs", jobs, "in"});
    std::string expected = one.out;
    // Only the copy directory's name may differ between the runs, so it is exchanged in the
    // expected text. "copy: " has six characters, which puts "one" at at + 6; once replaced, that
    // place no longer matches and the search moves on.
    for (size_t at = 0; (at = expected.find("copy: one/", at)) != std::string::npos;) {
      expected.replace(at + 6, 3, out);
    }
    EXPECT_EQ(many.out, expected);
    const std::vector<std::string> copies = files_below(dir / "one");
    // The 30 files written above and the three mendable ones of the collection.
    ASSERT_EQ(copies.size(), 33u);
    for (const std::string& copy : copies) {
      // Cuts the root with its slash, leaving a name such as in/garbage.mid that is valid below
      // both copy directories.
      const std::string name = copy.substr((dir / "one/").size());
      EXPECT_EQ(dir.read(out + "/" + name), dir.read("one/" + name)) << name;
    }
  }
  // Over the copies: every one is sound, so nothing is written.
  const RunResult again = korvex(dir, {"--repair", "twice", "one"});
  EXPECT_EQ(again.out, "");
  EXPECT_TRUE(files_below(dir / "twice").empty());
}

TEST(Repair, TheCopyDirectoryInsideTheWalkIsNotWalked) {
  TempDir dir;
  dir.write("garbage.mid", trailing_garbage_midi());
  ASSERT_EQ(korvex(dir, {"--repair", "out", "."}).status, 0);
  const RunResult again = korvex(dir, {"--repair", "out", "."});
  // The colon matters: a verdict line has one after the path, while the line "repaired copy:
  // out/garbage.mid" does not and may well be there.
  EXPECT_EQ(again.out.find("out/garbage.mid:"), std::string::npos) << again.out;
  // The second run mends garbage.mid onto the same path again, so one copy stays one copy.
  EXPECT_EQ(files_below(dir / "out").size(), 1u);
}

TEST(Repair, PathsThatLeadOutOrBackToTheFileGetNoCopy) {
  TempDir dir;
  dir.write("songs/garbage.mid", trailing_garbage_midi());
  // Written so that the directory work/ exists to run in.
  dir.write("work/.keep", "");
  // Run from work/: the file's path begins with "..".
  const RunResult out =
      run_program(KORVEX_BINARY, {"--repair", "copies", "../songs/garbage.mid"}, dir / "work");
  EXPECT_NE(out.out.find("  not repaired: its path leads out of the repair directory\n"),
            std::string::npos)
      << out.out;
  EXPECT_FALSE(std::filesystem::exists(dir / "work/copies/songs"));
  // An absolute path goes below the copy directory without its leading "/".
  const RunResult absolute = korvex(dir, {"--repair", "abs", dir / "songs/garbage.mid"});
  // dir.path() begins with "/", which serves as the separator after "abs".
  EXPECT_EQ(dir.read("abs" + dir.path() + "/songs/garbage.mid"), clean_midi()) << absolute.out;
  // A copy directory that is the file's own directory would replace it.
  const RunResult self = korvex(dir, {"--repair", ".", "songs/garbage.mid"});
  EXPECT_NE(self.out.find("  not repaired: its copy would replace the file itself\n"),
            std::string::npos)
      << self.out;
  EXPECT_EQ(dir.read("songs/garbage.mid"), trailing_garbage_midi());
}

TEST(Repair, AStoredVerdictWithAProblemIsReadAgainToBeMended) {
  TempDir dir;
  dir.write("garbage.mid", trailing_garbage_midi());
  dir.write("sound.mid", clean_midi());
  // Fills the index with both verdicts, so that the next run could answer either file from it.
  ASSERT_EQ(korvex(dir, {"-f", "index", "garbage.mid", "sound.mid"}).status, 0);
  const RunResult run = korvex(
      dir, {"-f", "index", "--repair", "out", "--json", "--status", "garbage.mid", "sound.mid"});
  EXPECT_EQ(run.status, 2) << "--status tells the originals' verdicts";
  EXPECT_NE(
      run.out.find("\"path\":\"garbage.mid\",\"size\":44,\"verdict\":\"warning\",\"code\":-10,"
                   "\"message\":\"10 bytes garbage at end of file\",\"cached\":false"),
      std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\"path\":\"sound.mid\",\"size\":34,\"verdict\":\"clean\",\"code\":null,"
                         "\"message\":null,\"cached\":true"),
            std::string::npos);
  EXPECT_EQ(dir.read("out/garbage.mid"), clean_midi());
}

// A copy takes its place only where nothing is, or where the very same copy
// is: a song of the user's at the copy's place is never replaced, and a copy
// that cannot be written fails the run.
TEST(Repair, AFileAtTheCopysPlaceIsReplacedOnlyByTheSameCopy) {
  TempDir dir;
  dir.write("garbage.mid", trailing_garbage_midi());
  dir.write("out/garbage.mid", "a song of the user's");
  const RunResult blocked = korvex(dir, {"--repair", "out", "garbage.mid"});
  EXPECT_NE(blocked.out.find("  not repaired: out/garbage.mid exists\n"), std::string::npos)
      << blocked.out;
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(dir.read("out/garbage.mid"), "a song of the user's");

  // An earlier run's copy of the same original stays, and counts as written.
  ASSERT_EQ(korvex(dir, {"--repair", "mine", "garbage.mid"}).status, 0);
  const RunResult again = korvex(dir, {"--repair", "mine", "garbage.mid"});
  EXPECT_NE(again.out.find("  repaired copy: mine/garbage.mid\n"), std::string::npos) << again.out;
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(dir.read("mine/garbage.mid"), clean_midi());
}

TEST(Repair, ACopyThatCannotBeWrittenFailsTheRun) {
  TempDir dir;
  dir.write("in/garbage.mid", trailing_garbage_midi());
  dir.write("out/in", "a file where the copy's directory should be");
  const RunResult run = korvex(dir, {"--repair", "out", "--status", "in/garbage.mid"});
  EXPECT_NE(run.out.find("  not repaired: cannot make out/in: "), std::string::npos) << run.out;
  EXPECT_EQ(run.status, 1) << "a failure of what was asked for, whatever --status says";
}

// Another run's temporary copy is its own: it is neither removed nor taken.
TEST(Repair, TemporaryNamesAreEachRunsOwn) {
  TempDir dir;
  dir.write("garbage.mid", trailing_garbage_midi());
  dir.write("out/.garbage.mid.korvex-new", "another run's copy in the making");
  ASSERT_EQ(korvex(dir, {"--repair", "out", "garbage.mid"}).status, 0);
  EXPECT_EQ(dir.read("out/garbage.mid"), clean_midi());
  EXPECT_EQ(dir.read("out/.garbage.mid.korvex-new"), "another run's copy in the making");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir / "out")) {
    ++entries;
  }
  EXPECT_EQ(entries, 2u) << "no temporary name is left behind";
}

// The copy directory named as an argument too is left out with a notice,
// so that no walk meets copies as they are written: the same output for
// every job count.
TEST(Repair, TheCopyDirectoryNamedAsAnArgumentIsLeftOut) {
  TempDir dir;
  for (int i = 0; i < 40; ++i) {
    dir.write("s/f" + std::to_string(i) + ".mid", trailing_garbage_midi() + std::string(i, 'x'));
  }
  ASSERT_EQ(korvex(dir, {"--repair", "fx", "s"}).status, 0);
  dir.write("s/late.mid", "junk" + clean_midi());
  std::string first;
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(jobs);
    const RunResult run = korvex(dir, {"--repair", "fx", "--jobs", jobs, "s", "fx", "fx/s"});
    EXPECT_EQ(run.err,
              "fx: in the repair directory, not checked\n"
              "fx/s: in the repair directory, not checked\n");
    EXPECT_EQ(("\n" + run.out).find("\nfx/"), std::string::npos) << "no copy is judged:\n"
                                                                 << run.out;
    if (first.empty()) first = run.out;
    EXPECT_EQ(run.out, first);
  }
}

// A file far larger than what the copy keeps is mended in little memory:
// the copy is streamed from it, never held (a sparse file, so that the test
// needs no disk for it).
TEST(Repair, AHugeFileIsMendedInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
#endif
  TempDir dir;
  dir.write("huge.mid", clean_midi() + "garbage");
  constexpr off_t kHuge = 1900LL * 1024 * 1024;
  ASSERT_EQ(truncate((dir / "huge.mid").c_str(), kHuge), 0);
  const RunResult run =
      run_program(KORVEX_BINARY, {"--repair", "out", "--jobs", "1", "huge.mid"}, dir.path(), [] {
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = 512L * 1024 * 1024;
        setrlimit(RLIMIT_AS, &limit);
      });
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("huge.mid: " + std::to_string(kHuge - 34) +
                         " bytes garbage at end of file [Warning(-10)]\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  repaired copy: out/huge.mid\n"), std::string::npos);
  EXPECT_EQ(dir.read("out/huge.mid"), clean_midi());
}

// Debian's python3-mido, a strict reader, loads every copy of a mended
// collection; the test is skipped where it is not installed.
TEST(Repair, EveryCopyLoadsInAStrictReader) {
  // The same interpreter path is used here and for the script below, so the probe speaks for the
  // Python that does the loading.
  if (std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3-mido is not installed (tools/setup installs it)";
  }
  TempDir dir;
  write_collection(dir);
  // The header tells three tracks where two follow, and the second has two stray bytes after its
  // end-of-track event. It adds a fourth copy to the collection's three.
  dir.write("in/tracks.mid",
            Smf::header(0, 3, 96) + Smf::track(kNotes) + Smf::track(kNotes + kEnd + "ab"));
  ASSERT_EQ(korvex(dir, {"--repair", "out", "in"}).status, 0);
  const std::vector<std::string> copies = files_below(dir / "out");
  ASSERT_EQ(copies.size(), 4u);
  std::string script = "import mido\n";
  // The path goes into a Python literal unescaped, so no name in the collection may hold a single
  // quote or a backslash. A load that fails raises, and the script then ends with a status other
  // than 0.
  for (const std::string& copy : copies) script += "mido.MidiFile('" + copy + "')\n";
  dir.write("load.py", script);
  const RunResult load = run_program("/usr/bin/python3", {dir / "load.py"}, dir.path());
  EXPECT_EQ(load.status, 0) << load.err;
}

}  // namespace
}  // namespace korvex_e2e
