// A file opened for reading relative to an open directory, so that no path
// longer than one name is ever handed to the system.
#ifndef KORVEX_PLATFORM_READSTREAM_H
#define KORVEX_PLATFORM_READSTREAM_H

#include <cstddef>
#include <cstdint>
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

// Bytes served by a function rather than a file.
class StreamSource {
 public:
  virtual ~StreamSource() = default;
  virtual int64_t size() const = 0;
  // Up to `length` bytes from `at` into `out`: how many, 0 at the end, -1
  // on a failure.
  virtual int64_t read(int64_t at, char* out, size_t length) = 0;
};

// Bytes held in memory, served as they are: a file handed over whole (a
// member of an archive, bytes from a caller) is read as a file is. The
// bytes stay the owner's and must outlive the source.
class MemorySource final : public StreamSource {
 public:
  MemorySource(const char* bytes, size_t size) : bytes_(bytes), size_(size) {}
  int64_t size() const override { return static_cast<int64_t>(size_); }
  int64_t read(int64_t at, char* out, size_t length) override;

 private:
  const char* bytes_;
  size_t size_;
};

// A stream for reading and seeking what `source` serves, which must outlive
// it: where a reader asks for a stream, a copy made on the way (a mended
// copy streamed from its original) is read without being held whole. Null
// with errno set when none could be made.
ReadStream open_source_stream(StreamSource& source);

}  // namespace korvex

#endif  // KORVEX_PLATFORM_READSTREAM_H
