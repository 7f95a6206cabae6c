// How many more files this process may open: the limit it was given
// (RLIMIT_NOFILE) bounds the numbers of its descriptors, and some of those
// below it are taken already.
#ifndef KORVEX_PLATFORM_DESCRIPTOR_LIMIT_H
#define KORVEX_PLATFORM_DESCRIPTOR_LIMIT_H

#include <cstddef>

namespace korvex {

// The descriptor numbers below the soft limit that are not in use, counted
// up to `wanted`: every descriptor a process opens takes the lowest free
// number, and none may be at or above the limit, so these are the files it
// can open at once from now on.
size_t free_descriptors(size_t wanted);

}  // namespace korvex

#endif  // KORVEX_PLATFORM_DESCRIPTOR_LIMIT_H
