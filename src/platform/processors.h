// How many processors this process may run on.
#ifndef KORVEX_PLATFORM_PROCESSORS_H
#define KORVEX_PLATFORM_PROCESSORS_H

namespace korvex {

// The processors of this process's affinity mask (taskset, cgroup cpusets),
// not those of the machine; at least 1.
int available_processors();

}  // namespace korvex

#endif  // KORVEX_PLATFORM_PROCESSORS_H
