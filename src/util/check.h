// Internal consistency checks. They guard against a caller's own mistakes,
// never against damage in a file: damage is reported, not asserted. A failed
// check names the condition, the source unit and the line, then stops the
// program abnormally (nothing is written back).
#ifndef KORVEX_UTIL_CHECK_H
#define KORVEX_UTIL_CHECK_H

#include <cstdio>
#include <cstdlib>

namespace korvex {

[[noreturn]] inline void check_failed(const char* condition, const char* unit, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, unit, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace korvex

// `unit` is the name of the library unit reporting (PLENKOR, ZRFILEAL, ZRDATA).
#define KORVEX_CHECK(condition, unit) \
  ((condition) ? (void)0 : ::korvex::check_failed(#condition, unit, __LINE__))

#endif  // KORVEX_UTIL_CHECK_H
