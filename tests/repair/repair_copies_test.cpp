// Where a copy goes: the names below the copy directory that a printed path
// gives, and the paths that get no copy.
#include "repair/repair_copies.h"

#include <gtest/gtest.h>

#include "support/smf_builder.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

TEST(CopyNames, PathsAsPrintedBecomeNamesBelowTheCopyDirectory) {
  struct Case {
    const char* path;
    std::vector<std::string> names;  // empty: no copy
  };
  const Case kCases[] = {
      {"songs/a.mid", {"songs", "a.mid"}},
      {"/abs/songs/a.mid", {"abs", "songs", "a.mid"}},  // a leading "/" dropped
      {"./a.mid", {"a.mid"}},
      {"a//b/./c.mid", {"a", "b", "c.mid"}},
      {"a/../b.mid", {"b.mid"}},  // stays inside
      {"../a.mid", {}},           // would lead out
      {"a/../../b.mid", {}},
      {"/../a.mid", {}},
      {"..", {}},
      {"/", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    const auto names = copy_names(c.path);
    if (c.names.empty()) {
      EXPECT_FALSE(names.has_value());
    } else {
      ASSERT_TRUE(names.has_value());
      EXPECT_EQ(*names, c.names);
    }
  }
}

// A file held in memory gets its copy from those bytes, at its path below
// the copy directory, and a second writing of the same copy finds it whole.
TEST(CopiesOfBytes, AreWrittenFromTheBytesHeld) {
  using test_support::bytes;
  using test_support::Smf;
  const std::string sound =
      Smf::single_track(bytes({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40}));
  const std::string held = sound + "tail";
  test_support::TempDir dir;
  RepairTarget target;
  ASSERT_EQ(target.open((dir / "copies").c_str()), 0);

  const auto mended = [&] {
    RepairOutcome repair;
    repair.state = RepairOutcome::State::mended;
    Edit cut;
    cut.offset = static_cast<int32_t>(sound.size());
    cut.length = 4;
    repair.edits = {cut};
    repair.original.size = static_cast<int64_t>(held.size());
    return repair;
  };
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    RepairOutcome repair = mended();
    target.write_copy_of_bytes("songs.zip/rock/a.mid", held.data(), held.size(), repair);
    ASSERT_EQ(repair.state, RepairOutcome::State::written) << repair.reason;
    EXPECT_EQ(dir.read("copies/songs.zip/rock/a.mid"), sound);
  }
  RepairOutcome climbing = mended();
  target.write_copy_of_bytes("../a.mid", held.data(), held.size(), climbing);
  EXPECT_EQ(climbing.state, RepairOutcome::State::refused);
  EXPECT_EQ(target.failures(), 1u);
}

}  // namespace
}  // namespace korvex
