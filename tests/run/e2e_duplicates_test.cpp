// --duplicates: the groups of files with the same notes after the last
// verdict, as text and as JSON, names escaped, nothing where nothing
// repeats, and every file read even with an index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/e2e_support.h"
#include "run/mido_comparison.h"

namespace korvex_e2e {
namespace {

// One note of key 60 held a quarter, at 96 and at 192 ticks a quarter.
const std::string kSong = clean_midi();
const std::string kSongAt192 =
    Smf::single_track(bytes({0x00, 0x90, 0x3C, 0x40, 0x81, 0x40, 0x80, 0x3C, 0x40}), 192);
// Key 62 instead.
const std::string kOther =
    Smf::single_track(bytes({0x00, 0x90, 0x3E, 0x40, 0x60, 0x80, 0x3E, 0x40}));
const std::string kOtherLater =
    Smf::single_track(bytes({0x60, 0x90, 0x3E, 0x40, 0x60, 0x80, 0x3E, 0x40}));

std::string without_elapsed(const std::string& out) {
  const size_t at = out.rfind(",\"elapsed_seconds\":");
  return at == std::string::npos ? out : out.substr(0, at) + "}\n";
}

class Duplicates : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("a/song.mid", kSong);
    dir_.write("a/other.mid", kOther);
    dir_.write("b/song-192.mid", kSongAt192);
    dir_.write("b/song-garbage.mid", trailing_garbage_midi());
    dir_.write("b/other-copy.mid", kOther);
    dir_.write("c/later.mid", kOtherLater);
    dir_.write("c/empty.mid", Smf::single_track(""));
  }
  const std::vector<std::string> kFiles = {
      "a/song.mid",       "a/other.mid", "b/song-192.mid", "b/song-garbage.mid",
      "b/other-copy.mid", "c/later.mid", "c/empty.mid"};
  TempDir dir_;
};

TEST_F(Duplicates, GroupsAfterTheLastVerdictInTheOrderOfTheirFirstFiles) {
  std::vector<std::string> args = {"--duplicates"};
  args.insert(args.end(), kFiles.begin(), kFiles.end());
  const RunResult text = korvex(dir_, args);
  EXPECT_EQ(text.out,
            "b/song-garbage.mid: 10 bytes garbage at end of file [Warning(-10)]\n"
            "same notes in 3 files:\n"
            "  first: a/song.mid\n"
            "  again: b/song-192.mid\n"
            "  again: b/song-garbage.mid\n"
            "same notes in 2 files:\n"
            "  first: a/other.mid\n"
            "  again: b/other-copy.mid\n");
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.status, 0);

  args.insert(args.begin(), "--json");
  const RunResult json = korvex(dir_, args);
  const std::string song = "\"fingerprint\":\"";
  const size_t at = json.out.find(song);
  ASSERT_NE(at, std::string::npos) << json.out;
  const std::string print = json.out.substr(at + song.size(), 32);
  EXPECT_EQ(print.find_first_not_of("0123456789abcdef"), std::string::npos) << print;
  EXPECT_NE(json.out.find("\"path\":\"b/song-192.mid\",\"size\":35,\"verdict\":\"clean\",\"code\":"
                          "null,\"message\":null,\"cached\":false,\"fingerprint\":\"" +
                          print + "\"}\n"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"path\":\"c/empty.mid\",\"size\":26,\"verdict\":\"clean\",\"code\":"
                          "null,\"message\":null,\"cached\":false,\"fingerprint\":null}\n"),
            std::string::npos)
      << json.out;
  const size_t groups = json.out.find("{\"type\":\"duplicates\"");
  ASSERT_NE(groups, std::string::npos);
  EXPECT_EQ(without_elapsed(json.out.substr(groups)),
            "{\"type\":\"duplicates\",\"paths\":[\"a/song.mid\",\"b/song-192.mid\","
            "\"b/song-garbage.mid\"]}\n"
            "{\"type\":\"duplicates\",\"paths\":[\"a/other.mid\",\"b/other-copy.mid\"]}\n"
            "{\"type\":\"summary\",\"files\":7,\"clean\":6,\"warnings\":1,\"errors\":0,"
            "\"cached\":0,\"unreadable\":0,\"duplicate_groups\":2,\"duplicate_files\":3}\n");

  // With --facts too, the same groups follow the facts lines.
  args.erase(args.begin());
  args.insert(args.begin(), "--facts");
  const std::string with_facts = korvex(dir_, args).out;
  EXPECT_EQ(with_facts.substr(with_facts.find("same notes")),
            text.out.substr(text.out.find("same notes")));
}

TEST_F(Duplicates, NothingWhereNothingRepeats) {
  const RunResult text = korvex(dir_, {"--duplicates", "a/song.mid", "a/other.mid", "c"});
  EXPECT_EQ(text.out, "");
  const RunResult json = korvex(dir_, {"--duplicates", "--json", "a/song.mid", "a/other.mid", "c"});
  EXPECT_EQ(json.out.find("\"type\":\"duplicates\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"duplicate_groups\":0,\"duplicate_files\":0"), std::string::npos);
  // Without the option nothing of it shows.
  const RunResult plain = korvex(dir_, {"--json", "a/song.mid", "b/song-192.mid"});
  EXPECT_EQ(plain.out.find("fingerprint"), std::string::npos);
  EXPECT_EQ(plain.out.find("duplicate"), std::string::npos);
}

// A name a terminal would obey is shown escaped in a group as on a verdict
// line, and a name that is not UTF-8 keeps its bytes in path_bytes.
TEST_F(Duplicates, NamesAreShownAsEveryTextFormShowsThem) {
  dir_.write("d/new\nline.mid", kSong);
  dir_.write("d/caf\xE9.mid", kSong);
  const RunResult text = korvex(dir_, {"--duplicates", "a/song.mid", "d"});
  EXPECT_EQ(text.out,
            "same notes in 3 files:\n"
            "  first: a/song.mid\n"
            "  again: d/caf\xE9.mid\n"
            "  again: \"d/new\\nline.mid\"\n")
      << text.out;
  const RunResult json = korvex(dir_, {"--duplicates", "--json", "a/song.mid", "d"});
  EXPECT_NE(json.out.find("{\"type\":\"duplicates\",\"paths\":[\"a/song.mid\",\"d/caf\xEF\xBF\xBD"
                          ".mid\",\"d/new\\nline.mid\"],\"path_bytes\":[null,\"ZC9jYWbpLm1pZA==\","
                          "null]}\n"),
            std::string::npos)
      << json.out;
}

// The index holds no fingerprints: --duplicates reads every file, and the
// records it stores answer a later run without it.
TEST_F(Duplicates, EveryFileIsReadWithAnIndex) {
  std::vector<std::string> args = {"-f", "idx", "--json"};
  args.insert(args.end(), kFiles.begin(), kFiles.end());
  ASSERT_EQ(korvex(dir_, args).status, 0);
  args.insert(args.begin(), "--duplicates");
  const RunResult again = korvex(dir_, args);
  EXPECT_EQ(json_file_paths(again.out, true).size(), kFiles.size()) << again.out;
  EXPECT_NE(again.out.find("\"duplicate_groups\":2"), std::string::npos);
  args.erase(args.begin());
  const RunResult plain = korvex(dir_, args);
  EXPECT_EQ(json_file_paths(plain.out, true).size(), 0u) << plain.out;
}

// Over the files of the shared corpus that mido reads as korvex does, the
// groups are those of the same notes paired over mido's events, and each
// file rewritten by mido with its notes alone keeps its fingerprint
// (duplicates_vs_mido.py).
TEST(DuplicatesOverTheSharedCorpus, AgreeWithMido) {
  const MidoComparison mido = compare_with_mido({"--duplicates", "--facts", "--json"},
                                                KORVEX_DUPLICATES_SCRIPT, "copies " KORVEX_BINARY);
  if (mido.skipped) GTEST_SKIP() << *mido.skipped;
  EXPECT_EQ(mido.compared.status, 0) << mido.compared.out << mido.compared.err;
}

}  // namespace
}  // namespace korvex_e2e
