#include "platform/dosdate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace korvex {
namespace {

struct PackCase {
  CalendarDate date;
  uint16_t packed;
};

const PackCase kCases[] = {
    {{1980, 1, 1}, 0x0021},
    {{2024, 3, 15}, (44 << 9) | (3 << 5) | 15},
    {{2107, 12, 31}, 0xFF9F},
    // Out of the packed range: kept at the nearest end, so order holds.
    {{1979, 12, 31}, 0x0021},
    {{1970, 1, 1}, 0x0021},
    {{2108, 1, 1}, 0xFF9F},
};

TEST(DosDate, PacksYearMonthDay) {
  for (const PackCase& row : kCases) {
    SCOPED_TRACE(row.date.year);
    EXPECT_EQ(pack_dos_date(row.date), row.packed);
  }
}

// Runs with a fixed zone five hours west of Greenwich, so that a date taken
// in UTC instead of local time would land on the wrong day.
class LocalZone : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* zone = std::getenv("TZ")) saved_ = zone;
    had_zone_ = std::getenv("TZ") != nullptr;
    setenv("TZ", "KVX+5", 1);
    tzset();
  }
  void TearDown() override {
    if (had_zone_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

  static std::time_t local_time(int year, int month, int day, int hour) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    return std::mktime(&local);
  }

 private:
  std::string saved_;
  bool had_zone_ = false;
};

TEST_F(LocalZone, FileTimesPackTheirLocalDay) {
  EXPECT_EQ(dos_date_of(local_time(2001, 9, 30, 23)), pack_dos_date({2001, 9, 30}));
  EXPECT_EQ(dos_date_of(local_time(2001, 10, 1, 0)), pack_dos_date({2001, 10, 1}));
  EXPECT_EQ(dos_date_of(local_time(1979, 12, 31, 12)), 0x0021);
}

}  // namespace
}  // namespace korvex
