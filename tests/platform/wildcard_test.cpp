#include "platform/wildcard.h"

#include <gtest/gtest.h>

namespace korvex {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

const MatchCase kCases[] = {
    // "*.*" takes every visible name, with or without a dot.
    {"*.*", "SONG.MID", true},
    {"*.*", "README", true},
    {"*.*", "a.b.c", true},
    {"*.*", ".profile", false},
    // Letter case is ignored for wildcard patterns, ASCII only.
    {"*.mid", "SONG.MID", true},
    {"*.MID", "song.mid", true},
    {"*.mid", "song.midi", false},
    {"*.mid", "mid", false},
    {"S*G.M?D", "song.mid", true},
    {"*.mid", "caf\xc3\xa9.mid", true},
    {"\xc3\x89*", "\xc3\xa9.mid", false},
    // `?` is exactly one character, `*` also none.
    {"?.mid", "a.mid", true},
    {"?.mid", ".mid", false},
    {"?.mid", "ab.mid", false},
    {"a*", "a", true},
    {"*a*b*c*", "xaxxbxxxc", true},
    {"*a*b*c*", "xaxxcxxxb", false},
    {"**", "x", true},
    // Backtracking past an early false match of the text after a star.
    {"*ab", "aab", true},
    {"*.mid", "a.mid.mid", true},
    {"*aaa*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac", false},
    // Hidden names need a pattern that begins with a dot.
    {"*", ".hidden", false},
    {"?hidden", ".hidden", false},
    {".*", ".hidden", true},
    {".H*", ".hidden", true},
    // Without wildcards: that exact name, letter case included.
    {"song.mid", "song.mid", true},
    {"song.mid", "SONG.MID", false},
    {".hidden", ".hidden", true},
    {"song", "song.mid", false},
};

TEST(WildcardMatch, FollowsTheSearchRules) {
  for (const MatchCase& row : kCases) {
    SCOPED_TRACE(std::string(row.pattern) + " against " + row.name);
    EXPECT_EQ(wildcard_match(row.pattern, row.name), row.matches);
  }
}

}  // namespace
}  // namespace korvex
