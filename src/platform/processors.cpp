/*
 * Counts the processors in the calling thread's affinity mask, never answering less than 1.
 */
#include "platform/processors.h"

#include <sched.h>

namespace korvex {

int available_processors() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return 1;
  const int count = CPU_COUNT(&mask);
  return count > 0 ? count : 1;
}

}  // namespace korvex
