// The stacks of the threads korvex starts. A thread's stack is as large as
// the process's stack limit (ulimit -s) unless told otherwise, and that may
// be set small; the reading needs only some kilobytes, but a build with
// ThreadSanitizer keeps hundreds of kilobytes of its own in every thread's
// stack, and a small limit then leaves a worker next to none.
#ifndef KORVEX_PLATFORM_THREAD_STACKS_H
#define KORVEX_PLATFORM_THREAD_STACKS_H

#include <cstddef>

namespace korvex {

// Threads started from now on get stacks of at least `bytes` (address
// space, taken as it is used). Nothing changes where that cannot be set.
void reserve_thread_stacks(size_t bytes);

}  // namespace korvex

#endif  // KORVEX_PLATFORM_THREAD_STACKS_H
