#include "platform/dosdate.h"

namespace korvex {
namespace {

constexpr int kFirstYear = 1980;
constexpr int kLastYear = kFirstYear + 127;  // seven bits of year
constexpr uint16_t kLowestDate = (1 << 5) | 1;
constexpr uint16_t kHighestDate = (127 << 9) | (12 << 5) | 31;

CalendarDate calendar_date_of(const std::tm& local) {
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace

uint16_t pack_dos_date(const CalendarDate& date) {
  if (date.year < kFirstYear) return kLowestDate;
  if (date.year > kLastYear) return kHighestDate;
  return static_cast<uint16_t>(((date.year - kFirstYear) << 9) | (date.month << 5) | date.day);
}

uint16_t dos_date_of(std::time_t time) {
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return kLowestDate;
  return pack_dos_date(calendar_date_of(local));
}

CalendarDate today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fails only for times beyond its year range; the clock
  // would have to be absurd for that, and the epoch is a harmless answer.
  if (localtime_r(&now, &local) == nullptr) return {1970, 1, 1};
  return calendar_date_of(local);
}

}  // namespace korvex
