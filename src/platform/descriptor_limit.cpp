#include "platform/descriptor_limit.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <cerrno>

namespace korvex {

size_t free_descriptors(size_t wanted) {
  struct rlimit limit;
  rlim_t numbers = RLIM_INFINITY;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0) numbers = limit.rlim_cur;
  size_t free = 0;
  // Looked at one number at a time, so a high limit costs no more than what
  // is wanted and the few numbers in use.
  for (rlim_t fd = 0; fd < numbers && free < wanted; ++fd) {
    if (fcntl(static_cast<int>(fd), F_GETFD) == -1 && errno == EBADF) ++free;
  }
  return free;
}

}  // namespace korvex
