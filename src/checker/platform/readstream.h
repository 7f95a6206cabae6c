// A file opened for reading relative to an open directory, so that no path
// longer than one name is ever handed to the system.
#ifndef KORVEX_CHECKER_PLATFORM_READSTREAM_H
#define KORVEX_CHECKER_PLATFORM_READSTREAM_H

#include <cstdio>
#include <memory>

namespace korvex {

struct StreamCloser {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using ReadStream = std::unique_ptr<std::FILE, StreamCloser>;

// `name` in the directory `directory` (AT_FDCWD for the current one),
// following a symbolic link, when it is a regular file. The stream is
// unbuffered: its reader buffers what it reads itself. Null when it could
// not be opened, with `error` the errno, or kNotRegularFile (openreport.h)
// for a name that is no regular file by the time it is opened: the open
// never waits for a FIFO's writer, and nothing else is ever read.
ReadStream open_read_stream(int directory, const char* name, int& error);

}  // namespace korvex

#endif  // KORVEX_CHECKER_PLATFORM_READSTREAM_H
