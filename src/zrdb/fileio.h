// The two calls through which the block file changes its file: a
// positioned write and a sync. They are a library of their own, so that a
// test can link its own in their place and stop, tear or lose writes as a
// crash or a power cut would.
#ifndef KORVEX_ZRDB_FILEIO_H
#define KORVEX_ZRDB_FILEIO_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace korvex {

// As pwrite(2): how many bytes were written, or -1 with errno set.
ssize_t file_pwrite(int descriptor, const void* bytes, size_t count, int64_t position);

// Everything written to the file so far reaches its storage before
// anything written later: false when the system reports a failure.
bool file_sync(int descriptor);

}  // namespace korvex

#endif  // KORVEX_ZRDB_FILEIO_H
