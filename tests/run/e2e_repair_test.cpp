// --repair end to end: the copies written and where, the report of each
// edit, refusals, the same copies for every job count, nothing written over
// the copies themselves, paths that get no copy, and copies that a strict
// reader of the format loads.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "run/e2e_support.h"

namespace korvex_e2e {
namespace {

using test_support::run_program;

const std::string kEnd = bytes({0x00, 0xFF, 0x2F, 0x00});

// A collection with one file of each kind: sound, mendable, refused.
void write_collection(const TempDir& dir) {
  dir.write("in/sound.mid", clean_midi());
  dir.write("in/garbage.mid", trailing_garbage_midi());
  dir.write("in/sub/cut.mid", clean_midi().substr(0, clean_midi().size() - 2));
  dir.write("in/broken.mid", broken_events_midi());
  dir.write("in/sub/before.mid", "junk" + clean_midi());
}

std::vector<std::string> files_below(const std::string& root) {
  std::vector<std::string> files;
  if (!std::filesystem::exists(root)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(Repair, WritesMendedCopiesAndTellsEachEdit) {
  TempDir dir;
  write_collection(dir);
  const RunResult run = korvex(dir, {"--repair", "out", "--jobs", "1", "in"});
  EXPECT_EQ(run.status, 0);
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
    dir.write("in/many/f" + std::to_string(i) + ".mid",
              std::string(i, 'x') + trailing_garbage_midi() + std::string(i % 3, 'y'));
  }
  const RunResult one = korvex(dir, {"--repair", "one", "--jobs", "1", "in"});
  for (const char* jobs : {"2", "8"}) {
    SCOPED_TRACE(jobs);
    const std::string out = std::string("jobs") + jobs;
    const RunResult many = korvex(dir, {"--repair", out, "--jobs", jobs, "in"});
    std::string expected = one.out;
    for (size_t at = 0; (at = expected.find("copy: one/", at)) != std::string::npos;) {
      expected.replace(at + 6, 3, out);
    }
    EXPECT_EQ(many.out, expected);
    const std::vector<std::string> copies = files_below(dir / "one");
    ASSERT_EQ(copies.size(), 33u);
    for (const std::string& copy : copies) {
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
  EXPECT_EQ(again.out.find("out/garbage.mid:"), std::string::npos) << again.out;
  EXPECT_EQ(files_below(dir / "out").size(), 1u);
}

TEST(Repair, PathsThatLeadOutOrBackToTheFileGetNoCopy) {
  TempDir dir;
  dir.write("songs/garbage.mid", trailing_garbage_midi());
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
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer reserves more address space than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "the sanitizer reserves more address space than the limit";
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

// Files of every kind of event a track may hold, built from a seed: channel
// messages with written and running status, meta events, system exclusive
// messages and escapes, system messages.
class SongMaker {
 public:
  explicit SongMaker(uint32_t seed) : random_(seed) {}

  std::string song() {
    const int tracks = below(4) + 1;
    std::string file = Smf::header(tracks == 1 ? 0 : 1, static_cast<uint16_t>(tracks), 96);
    for (int i = 0; i < tracks; ++i) file += Smf::track(events());
    return file;
  }

  // `file` damaged one to three times: bytes set, flipped at bit 7, put in
  // or taken out; a status byte set; the file cut or lengthened; a chunk
  // length or the track count set; data put in front.
  std::string damaged(std::string file) {
    const int times = below(3) + 1;
    for (int i = 0; i < times && !file.empty(); ++i) {
      const size_t at = below(static_cast<int>(file.size()));
      switch (below(9)) {
        case 0: file[at] = static_cast<char>(below(256)); break;
        case 1: file[at] = static_cast<char>(file[at] ^ 0x80); break;
        case 2: file.insert(at, bytesof(below(4) + 1)); break;
        case 3: file.erase(at, below(4) + 1); break;
        case 4: {
          static const int kStatuses[] = {0xF0, 0xF1, 0xF2, 0xF3, 0xF7, 0xFE, 0xFF, 0x80, 0x90};
          file[at] = static_cast<char>(kStatuses[below(9)]);
          break;
        }
        case 5: file.resize(at); break;
        case 6: file += bytesof(below(20) + 1); break;
        case 7: setlength(file, at); break;
        default: file.insert(0, bytesof(below(100) + 1)); break;
      }
    }
    return file;
  }

 private:
  int below(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
  std::string bytesof(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(below(256)));
    return out;
  }
  int data() { return below(128); }

  std::string events() {
    static const int kDeltas[] = {0x00, 0x00, 0x01, 0x60};
    std::string out;
    int running = -1;
    const int count = below(30) + 1;
    for (int i = 0; i < count; ++i) {
      out += bytes({kDeltas[below(4)]});
      const int kind = below(12);
      if (kind < 6) {
        static const int kKinds[] = {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0};
        const int status = kKinds[below(7)] | below(16);
        if (status != running || below(2) == 0) out += bytes({status});
        out += bytes({data()});
        if ((status & 0xE0) != 0xC0) out += bytes({data()});
        running = status;
        continue;
      }
      running = -1;
      switch (kind) {
        case 6: out += bytes({0xFF, 0x01, 0x03, 'a', 'b', 'c'}); break;
        case 7: out += bytes({0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}); break;
        case 8: out += bytes({0xF0, 0x03, 0x7E, 0x7F, 0xF7}); break;
        case 9: out += bytes({0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}); break;
        case 10: out += bytes({0xF7, 0x02, data(), 0xF7}); break;
        default: out += bytes({0xF2, data(), data()}); break;
      }
    }
    return out + kEnd;
  }

  // The length field of the first chunk from `at` on, or the track count,
  // set near what it was or anywhere.
  void setlength(std::string& file, size_t at) {
    const size_t tag = file.find(below(2) == 0 ? "MTrk" : "MThd", at);
    if (tag == std::string::npos || tag + 12 > file.size()) return;
    const size_t field = below(4) == 0 ? tag + 10 : tag + 4;
    const int width = field == tag + 10 ? 2 : 4;
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) value = value << 8 | static_cast<uint8_t>(file[field + i]);
    value = below(2) == 0 ? value + below(11) - 5 : random_();
    for (int i = width - 1; i >= 0; --i, value >>= 8) file[field + i] = static_cast<char>(value);
  }

  std::mt19937 random_;
};

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Debian's python3-mido, a strict reader, loads every copy that --repair
// writes: of a mended collection, and of some two thousand files damaged
// here in many ways, built in code and, where it is present, taken from the
// shared corpus. The test is skipped where mido is not installed.
TEST(Repair, EveryCopyLoadsInAStrictReader) {
  if (std::system("/usr/bin/python3 -c 'import mido' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3-mido is not installed (tools/setup installs it)";
  }
  TempDir dir;
  write_collection(dir);
  dir.write("in/tracks.mid",
            Smf::header(0, 3, 96) + Smf::track(kNotes) + Smf::track(kNotes + kEnd + "ab"));
  SongMaker maker(30);
  for (int i = 0; i < 1500; ++i) {
    dir.write("in/built/" + std::to_string(i) + ".mid", maker.damaged(maker.song()));
  }
  if (std::filesystem::is_directory(KORVEX_SHARED_CORPUS)) {
    std::vector<std::filesystem::path> songs;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(KORVEX_SHARED_CORPUS)) {
      const std::string name = entry.path().string();
      if (entry.is_regular_file() && entry.file_size() < 100000 &&
          name.compare(name.size() - 4, 4, ".mid") == 0) {
        songs.push_back(entry.path());
      }
    }
    std::sort(songs.begin(), songs.end());
    for (size_t i = 0; i < songs.size(); i += 2) {
      dir.write("in/shared/" + std::to_string(i) + ".mid", maker.damaged(file_text(songs[i])));
    }
  }
  ASSERT_EQ(korvex(dir, {"--repair", "out", "in"}).status, 0);
  const std::vector<std::string> copies = files_below(dir / "out");
  const auto collection = std::count_if(copies.begin(), copies.end(), [](const std::string& copy) {
    return copy.find("/built/") == std::string::npos && copy.find("/shared/") == std::string::npos;
  });
  ASSERT_EQ(collection, 4);
  ASSERT_GT(copies.size(), 200u) << "damage of many kinds is mended";
  std::string script =
      "import mido, sys\n"
      "refused = 0\n"
      "for name in sys.argv[1:]:\n"
      "    try:\n"
      "        mido.MidiFile(name)\n"
      "    except Exception as problem:\n"
      "        refused += 1\n"
      "        print(name, repr(problem), file=sys.stderr)\n"
      "sys.exit(1 if refused else 0)\n";
  dir.write("load.py", script);
  std::vector<std::string> args = {dir / "load.py"};
  args.insert(args.end(), copies.begin(), copies.end());
  const RunResult load = run_program("/usr/bin/python3", args, dir.path());
  EXPECT_EQ(load.status, 0) << load.err;
}

}  // namespace
}  // namespace korvex_e2e
