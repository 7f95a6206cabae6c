// Calendar dates in local time and their packed DOS form, the 16-bit date of
// a directory entry: bits 15-9 year - 1980, bits 8-5 month (1-12), bits 4-0
// day. The packed form covers 1980-01-01 to 2107-12-31.
#ifndef KORVEX_PLATFORM_DOSDATE_H
#define KORVEX_PLATFORM_DOSDATE_H

#include <cstdint>
#include <ctime>

namespace korvex {

struct CalendarDate {
  int year;
  int month;  // 1 to 12
  int day;    // 1 to 31
};

// Dates before 1980 pack as the lowest date (0x21, 1980-01-01), dates after
// 2107 as the highest (0xFF9F, 2107-12-31), so that date comparisons keep
// their order at both ends.
uint16_t pack_dos_date(const CalendarDate& date);

// The local date of a file time, packed; a time the C library cannot
// convert packs as the lowest date.
uint16_t dos_date_of(std::time_t time);

// Today in local time.
CalendarDate today();

}  // namespace korvex

#endif  // KORVEX_PLATFORM_DOSDATE_H
