// The walk's pure helpers: path components and the cutoff date of -newer.
#include "run/walk.h"

#include <gtest/gtest.h>

#include "platform/dosdate.h"

namespace korvex {
namespace {

TEST(LastComponent, IsThePositionAfterTheLastSlash) {
  EXPECT_EQ(last_component("a/b/c.mid"), 4u);
  EXPECT_EQ(last_component("c.mid"), 0u);
  EXPECT_EQ(last_component("dir/"), 4u);
  EXPECT_EQ(last_component(""), 0u);
}

TEST(CutoffDate, CountsEveryMonthAsThirtyDays) {
  struct Case {
    CalendarDate today;
    int16_t days;
    CalendarDate cutoff;
  };
  const Case kCases[] = {
      {{2000, 3, 3}, 7, {2000, 2, 26}},    {{2000, 1, 1}, 1, {1999, 12, 30}},
      {{2000, 3, 1}, 1, {2000, 2, 30}},  // the 30th even where it does not exist
      {{2026, 12, 22}, 0, {2026, 12, 22}}, {{2026, 12, 22}, 60, {2026, 10, 22}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.today.year << "-" << c.today.month << "-" << c.today.day
                                    << " minus " << c.days);
    const auto expected =
        static_cast<uint16_t>((c.cutoff.year - 1980) * 512 + c.cutoff.month * 32 + c.cutoff.day);
    EXPECT_EQ(cutoff_date(c.today, c.days), expected);
  }
}

TEST(CutoffDate, ACountReachingBefore1980IsTheEarliestDate) {
  // 1980-01-01, the date every file before it packs as: nothing is left out.
  constexpr uint16_t kEarliest = (1 << 5) | 1;
  EXPECT_EQ(cutoff_date({2026, 6, 1}, 20000), kEarliest) << "about 1971";
  EXPECT_EQ(cutoff_date({1980, 1, 1}, 1), kEarliest) << "1979-12-30";
  EXPECT_EQ(cutoff_date({2026, 6, 1}, 32767), kEarliest) << "the largest count";
  EXPECT_EQ(cutoff_date({1980, 1, 2}, 1), kEarliest) << "the earliest date itself";
}

TEST(CutoffDate, YearsFrom2044AreAboveTheSignedRange) {
  // Compared unsigned, a cutoff in 2044 still filters.
  EXPECT_EQ(cutoff_date({2044, 1, 10}, 1), 0x8000 + 0x20 + 9);
}

}  // namespace
}  // namespace korvex
