/*
 * Creates scratch files for the tests, redirects standard error into one of them, and generates
 * position-dependent bytes. Both classes take their file name from the same helper, which leaves
 * an empty file behind, and both remove that file in their destructors. The capture works on the
 * descriptor, so buffered stderr text has to be flushed before each switch and each read.
 */
#include "plenkor/midi_builder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace plenkor::test {

namespace {

// mkstemp in the system's temporary directory; the caller owns the file.
std::string maketempname(const char* stem) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(stem) + "_XXXXXX")).string();
  // mkstemp replaces the six X's in place, so pattern holds the real name afterwards.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    std::perror("mkstemp");
    std::abort();
  }
  close(fd);
  return pattern;
}

}  // namespace

TempFile::TempFile(const Bytes& contents) : name_(maketempname("plenkor_test")) {
  std::ofstream out(name_, std::ios::binary);
  out.write(reinterpret_cast<const char*>(contents.data()),
            static_cast<std::streamsize>(contents.size()));
}

TempFile::~TempFile() { std::remove(name_.c_str()); }

Bytes TempFile::contents() const {
  std::ifstream in(name_, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

StderrCapture::StderrCapture() : name_(maketempname("plenkor_stderr")) {
  std::fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  const int fd = open(name_.c_str(), O_WRONLY | O_TRUNC);
  dup2(fd, STDERR_FILENO);
  close(fd);
}

StderrCapture::~StderrCapture() {
  // Flushed while descriptor 2 still points at the file; later, the buffered text would land on
  // the restored stream.
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  std::remove(name_.c_str());
}

std::string StderrCapture::text() {
  std::fflush(stderr);
  std::ifstream in(name_, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The pos / 251 term breaks the 256-byte period of pos * 7: position 0 gives 0, position 256 gives
// 1792 + 1, which is 1 in the low byte.
uint8_t patternbyte(size_t pos) { return static_cast<uint8_t>((pos * 7 + pos / 251) & 0xFF); }

Bytes patternbytes(size_t count) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = patternbyte(i);
  return bytes;
}

}  // namespace plenkor::test
