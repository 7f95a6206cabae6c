#include "plenkor/midi_builder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "util/endian.h"

namespace plenkor::test {

SmfBuilder& SmfBuilder::raw(const Bytes& data) {
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  return *this;
}

SmfBuilder& SmfBuilder::garbage(size_t count, uint8_t value) {
  bytes_.insert(bytes_.end(), count, value);
  return *this;
}

SmfBuilder& SmfBuilder::header(uint16_t format, uint16_t ntracks, uint16_t division,
                               uint32_t extra) {
  headerwithlength(6 + extra, format, ntracks, division);
  return garbage(extra);
}

SmfBuilder& SmfBuilder::headerwithlength(uint32_t length, uint16_t format, uint16_t ntracks,
                                         uint16_t division) {
  tag("MThd");
  longword(length);
  word(format);
  word(ntracks);
  word(division);
  return *this;
}

SmfBuilder& SmfBuilder::track(const Bytes& events) {
  return trackwithlength(static_cast<uint32_t>(events.size()), events);
}

SmfBuilder& SmfBuilder::trackwithlength(uint32_t length, const Bytes& events) {
  tag("MTrk");
  longword(length);
  return raw(events);
}

void SmfBuilder::tag(const char* fourcc) { bytes_.insert(bytes_.end(), fourcc, fourcc + 4); }

void SmfBuilder::word(uint16_t value) {
  uint8_t b[2];
  korvex::store_be16(b, value);
  bytes_.insert(bytes_.end(), b, b + sizeof b);
}

void SmfBuilder::longword(uint32_t value) {
  uint8_t b[4];
  korvex::store_be32(b, value);
  bytes_.insert(bytes_.end(), b, b + sizeof b);
}

namespace {

// mkstemp in the system's temporary directory; the caller owns the file.
std::string maketempname(const char* stem) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(stem) + "_XXXXXX")).string();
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

uint8_t patternbyte(size_t pos) { return static_cast<uint8_t>((pos * 7 + pos / 251) & 0xFF); }

Bytes patternbytes(size_t count) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = patternbyte(i);
  return bytes;
}

}  // namespace plenkor::test
