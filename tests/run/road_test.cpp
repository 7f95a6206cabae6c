// The road of a file held in memory (a member of an archive, bytes handed
// over) is the road of the same file on disk: the same judgement, the same
// problems and the same repair.
#include "run/road.h"

#include <gtest/gtest.h>

#include <string>

#include "support/smf_builder.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using test_support::bytes;
using test_support::Smf;

const std::string kNotes = bytes({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40});

TEST(Road, AFileHeldInMemoryIsJudgedAndMendedAsOnDisk) {
  struct Case {
    const char* name;
    std::string file;
  };
  const std::string sound = Smf::single_track(kNotes);
  const Case kCases[] = {
      {"sound.mid", sound},
      {"garbage.mid", sound + "0123456789"},
      {"cut.mid", sound.substr(0, sound.size() - 3)},
      {"long.mid",
       Smf::header(0, 1, 96) + Smf::track(kNotes + bytes({0x00, 0xFF, 0x2F, 0x00}), 99)},
      {"empty.mid", ""},
      {"text.txt", "no MIDI file at all"},
      {"header.bin", sound + "zz"},  // a MIDI file by its header alone
  };
  CheckOptions options;
  options.all = true;
  options.repair = true;
  options.facts = true;
  test_support::TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(c.name, c.file);
    const auto size = static_cast<int64_t>(c.file.size());
    const FileWork on_disk = work_on_file(path.c_str(), size, options);
    const FileWork held =
        work_on_file(c.name, size, options, held_in_memory(c.file.data(), c.file.size()));
    EXPECT_EQ(held.judgement.outcome, on_disk.judgement.outcome);
    EXPECT_EQ(held.judgement.code, on_disk.judgement.code);
    EXPECT_EQ(held.judgement.message, on_disk.judgement.message);
    ASSERT_EQ(held.judgement.problems.listed().size(), on_disk.judgement.problems.listed().size());
    for (size_t i = 0; i < held.judgement.problems.listed().size(); ++i) {
      EXPECT_EQ(held.judgement.problems.listed()[i].message,
                on_disk.judgement.problems.listed()[i].message);
    }
    EXPECT_EQ(held.judgement.facts.has_value(), on_disk.judgement.facts.has_value());
    EXPECT_EQ(held.repair.state, on_disk.repair.state);
    EXPECT_EQ(held.repair.reason, on_disk.repair.reason);
    EXPECT_EQ(apply_edits(c.file, held.repair.edits), apply_edits(c.file, on_disk.repair.edits));
  }
}

}  // namespace
}  // namespace korvex
