/*
 * Passes each call straight to the system; short writes and EINTR are left to the caller.
 */
#include "zrdb/fileio.h"

#include <unistd.h>

namespace korvex {

ssize_t file_pwrite(int descriptor, const void* bytes, size_t count, int64_t position) {
  return pwrite(descriptor, bytes, count, position);
}

bool file_sync(int descriptor) { return fdatasync(descriptor) == 0; }

}  // namespace korvex
