// The walk and the verdict lines over small trees of files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "run/e2e_support.h"

namespace korvex_e2e {
namespace {

// songs/ holds a file of every typical kind; songs/sub/deeper/ one more.
class Tree : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so a test may add files to the tree without
  // changing what the others see.
  void SetUp() override {
    dir_.write("songs/clean.mid", clean_midi());
    dir_.write("songs/garbage.mid", trailing_garbage_midi());
    dir_.write("songs/X.MID", "0123456789");               // no header, taken by its name
    dir_.write("songs/notes.txt", std::string(100, 'a'));  // no header, not named like MIDI
    dir_.write("songs/tiny.txt", "0123456789");
    // The track's first event is a zero delta time followed by 3C, a data byte with no status
    // before it to run on, hence "illegal midi command 3C".
    dir_.write("songs/sub/deeper/broken.kar", broken_events_midi());
    dir_.write("songs/sub/Upper.MID", trailing_garbage_midi());
  }
  TempDir dir_;
};

// Byte order puts capitals first: X (0x58) comes before c (0x63) and g (0x67).
TEST_F(Tree, DirectoryFilesBeforeSubdirectoriesInByteOrder) {
  const RunResult r = korvex(dir_, {"songs"});
  EXPECT_EQ(r.out,
            "songs/X.MID: missing midi header MThd [Error(10)]\n"
            "songs/garbage.mid: 10 bytes garbage at end of file [Warning(-10)]\n"
            "songs/sub/Upper.MID: 10 bytes garbage at end of file [Warning(-10)]\n"
            "songs/sub/deeper/broken.kar: illegal midi command 3C [Error(8)]\n");
  EXPECT_EQ(r.err, "") << "no progress lines into a file";
  // Bad verdicts alone leave the status at 0 when --status is not given.
  EXPECT_EQ(r.status, 0);
  // The plain run is silent both about clean files and about files it does not take for MIDI. The
  // JSON list tells them apart: clean.mid appears here, notes.txt and tiny.txt do not.
  EXPECT_EQ(json_file_paths(korvex(dir_, {"--json", "songs"}).out),
            (std::vector<std::string>{"songs/X.MID", "songs/clean.mid", "songs/garbage.mid",
                                      "songs/sub/Upper.MID", "songs/sub/deeper/broken.kar"}))
      << "every MIDI file, clean ones too, in walk order";
}

// Equal output also means that the slash is not doubled in the printed paths.
TEST_F(Tree, TrailingSlashNamesTheSameDirectory) {
  EXPECT_EQ(korvex(dir_, {"songs/"}).out, korvex(dir_, {"songs"}).out);
}

TEST_F(Tree, PatternIsSearchedInEverySubdirectoryIgnoringCase) {
  // The pattern has to reach korvex unexpanded: a shell would put in only names directly in
  // songs/, and songs/sub/Upper.MID would be lost. broken.kar drops out by its extension.
  const RunResult r = korvex(dir_, {"songs/*.mid"});
  EXPECT_EQ(r.out,
            "songs/X.MID: missing midi header MThd [Error(10)]\n"
            "songs/garbage.mid: 10 bytes garbage at end of file [Warning(-10)]\n"
            "songs/sub/Upper.MID: 10 bytes garbage at end of file [Warning(-10)]\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(json_file_paths(korvex(dir_, {"--json", "songs/*.mid"}).out),
            (std::vector<std::string>{"songs/X.MID", "songs/clean.mid", "songs/garbage.mid",
                                      "songs/sub/Upper.MID"}));
}

TEST_F(Tree, OneFileNameIsLookedForInEverySubdirectoryToo) {
  // These two names differ only in case, so the test needs a file system that keeps them apart.
  dir_.write("songs/sub/garbage.mid", trailing_garbage_midi());
  dir_.write("songs/sub/GARBAGE.MID", trailing_garbage_midi());  // a plain name keeps its case
  EXPECT_EQ(korvex(dir_, {"songs/garbage.mid"}).out,
            "songs/garbage.mid: 10 bytes garbage at end of file [Warning(-10)]\n"
            "songs/sub/garbage.mid: 10 bytes garbage at end of file [Warning(-10)]\n");
}

TEST_F(Tree, DotAndNoArgumentWalkTheCurrentDirectory) {
  // The runs start inside songs/, so the paths show how the argument shapes the prefix: "." gives
  // "./X.MID", no argument gives plain "X.MID".
  const std::string songs = dir_ / "songs";
  const RunResult dot = test_support::run_program(KORVEX_BINARY, {"."}, songs);
  EXPECT_EQ(dot.out,
            "./X.MID: missing midi header MThd [Error(10)]\n"
            "./garbage.mid: 10 bytes garbage at end of file [Warning(-10)]\n"
            "./sub/Upper.MID: 10 bytes garbage at end of file [Warning(-10)]\n"
            "./sub/deeper/broken.kar: illegal midi command 3C [Error(8)]\n");
  const RunResult none = test_support::run_program(KORVEX_BINARY, {}, songs);
  EXPECT_EQ(none.out,
            "X.MID: missing midi header MThd [Error(10)]\n"
            "garbage.mid: 10 bytes garbage at end of file [Warning(-10)]\n"
            "sub/Upper.MID: 10 bytes garbage at end of file [Warning(-10)]\n"
            "sub/deeper/broken.kar: illegal midi command 3C [Error(8)]\n");
  EXPECT_EQ(none.err, "");
}

TEST_F(Tree, ArgumentsAreWalkedInCommandLineOrder) {
  // A walk of songs would give X.MID first. Naming the two the other way round shows that verdicts
  // are not sorted across arguments.
  EXPECT_EQ(korvex(dir_, {"songs/sub/Upper.MID", "songs/X.MID"}).out,
            "songs/sub/Upper.MID: 10 bytes garbage at end of file [Warning(-10)]\n"
            "songs/X.MID: missing midi header MThd [Error(10)]\n");
}

// A name that matches nothing is told as a file that cannot be opened; a
// pattern that matches nothing in a directory that is there, in a notice.
TEST_F(Tree, MissingArgumentChecksNothingAndSaysSo) {
  const RunResult r = korvex(dir_, {"nothing-here", "songs/none*.mid"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "nothing-here: No such file or directory\n"
            "songs/none*.mid: no file matches\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Walk, HiddenNamesLinksAndSpecialFiles) {
  TempDir dir;
  dir.write("d/.hidden.mid", trailing_garbage_midi());
  dir.write("d/.hiddendir/a.mid", trailing_garbage_midi());
  dir.write("real/r.mid", trailing_garbage_midi());
  // A relative link target is resolved from the directory holding the link, so ../real seen from
  // d/ is the real/ beside it.
  ASSERT_EQ(symlink("../real", (dir / "d/linkdir").c_str()), 0);
  ASSERT_EQ(symlink("../real/r.mid", (dir / "d/link.mid").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "d/fifo.mid").c_str(), 0600), 0);  // never opened: it would block

  // The link to a file is checked under its own name. Had linkdir been entered, d/linkdir/r.mid
  // would be a second line.
  EXPECT_EQ(korvex(dir, {"d"}).out, "d/link.mid: 10 bytes garbage at end of file [Warning(-10)]\n")
      << "hidden names are skipped and a linked directory is not entered";
  // A pattern that itself starts with a dot brings hidden files back. a.mid in .hiddendir has no
  // leading dot and would not match in any case.
  EXPECT_EQ(korvex(dir, {"d/.*"}).out,
            "d/.hidden.mid: 10 bytes garbage at end of file [Warning(-10)]\n");
  EXPECT_EQ(korvex(dir, {"d/linkdir"}).out,
            "d/linkdir/r.mid: 10 bytes garbage at end of file [Warning(-10)]\n")
      << "a link typed by the user is followed";
}

TEST(Walk, WhichFilesCountAsMidi) {
  TempDir dir;
  // X.MID and X.TXT hold the same ten bytes, so only the name can decide that one is reported and
  // the other passed over.
  dir.write("X.MID", "0123456789");
  dir.write("X.TXT", "0123456789");
  dir.write("text.txt", std::string(100, 'a'));
  dir.write("A.MID/B.TXT", "0123456789");  // the name test looks anywhere in the path
  dir.write("song.RMI.bak", "short");
  dir.write("headerless.txt", std::string(20, 'z'));
  // Here the content decides: the name says nothing of MIDI, but the file starts with a header,
  // and the two bytes after its track are reported.
  dir.write("real.dat", clean_midi() + "XY");
  // A.MID/B.TXT comes last although A sorts before X, because a directory's own files go before
  // its subdirectories.
  EXPECT_EQ(korvex(dir, {"."}).out,
            "./X.MID: missing midi header MThd [Error(10)]\n"
            "./real.dat: 2 bytes garbage at end of file [Warning(-10)]\n"
            "./song.RMI.bak: missing midi header MThd [Error(10)]\n"
            "./A.MID/B.TXT: missing midi header MThd [Error(10)]\n");
}

TEST(Walk, DataAfterTheLastTrack) {
  TempDir dir;
  // The tag and 12 more bytes make a 16-byte tail, which is accepted without a verdict.
  dir.write("a_xfih16.mid", clean_midi() + "XFIH" + std::string(12, '\x01'));
  // With 4 + 8 = 12 bytes the tail counts as garbage despite the tag, and the tag is included in
  // the number reported.
  dir.write("b_xfih12.mid", clean_midi() + "XFIH" + std::string(8, '\x01'));
  dir.write("c_exact.mid", clean_midi());
  EXPECT_EQ(korvex(dir, {"."}).out,
            "./b_xfih12.mid: 12 bytes garbage at end of file [Warning(-10)]\n");
}

}  // namespace
}  // namespace korvex_e2e
