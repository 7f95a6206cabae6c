// Fuzz target: korvex's checker over arbitrary bytes, through every window
// and option word, and the front end's road of one file (checker_road.h).
#include <cstddef>
#include <cstdint>

#include "checker_road.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  korvex_fuzz::prepare_checker_road();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  korvex_fuzz::check_road(data, size);
  return 0;
}
