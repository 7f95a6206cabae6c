// Where a copy goes: the names below the copy directory that a printed path
// gives, and the paths that get no copy.
#include "repair/repair_copies.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace korvex
