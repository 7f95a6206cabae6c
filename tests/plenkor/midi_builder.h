// Byte fixtures for the MIDI library's tests, made in code: a small builder of
// Standard MIDI Files (with room for the damage the reader must survive), a
// temporary file that removes itself, and a capture of the standard error
// stream for the library's default reports.
#ifndef TESTS_PLENKOR_MIDI_BUILDER_H
#define TESTS_PLENKOR_MIDI_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plenkor::test {

using Bytes = std::vector<uint8_t>;

// Appends chunks and raw bytes in the order they are called:
//   SmfBuilder().garbage(100).header(0, 1, 96).track({0x00, 0xFF, 0x2F, 0x00}).bytes()
class SmfBuilder {
 public:
  // Other data anywhere: before the header, between or after the chunks.
  SmfBuilder& raw(const Bytes& data);
  SmfBuilder& garbage(size_t count, uint8_t value = 0x00);
  // "MThd", length 6 + extra, format, ntracks, division, then `extra` zero bytes.
  SmfBuilder& header(uint16_t format, uint16_t ntracks, uint16_t division, uint32_t extra = 0);
  // A header chunk whose length field says `length`, followed by the three
  // words only, whatever the length claims.
  SmfBuilder& headerwithlength(uint32_t length, uint16_t format, uint16_t ntracks,
                               uint16_t division);
  // "MTrk", the length of `events`, then the event bytes (delta times included).
  SmfBuilder& track(const Bytes& events);
  // A track chunk whose length field says `length`, whatever follows it.
  SmfBuilder& trackwithlength(uint32_t length, const Bytes& events);

  const Bytes& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  void tag(const char* fourcc);
  void word(uint16_t value);
  void longword(uint32_t value);

  Bytes bytes_;
};

// A file with the given contents in the temporary directory, under a name no
// other test uses; removed when the object goes.
class TempFile {
 public:
  explicit TempFile(const Bytes& contents);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const char* name() const { return name_.c_str(); }
  Bytes contents() const;

 private:
  std::string name_;
};

// Standard error goes to a temporary file while the object lives; text()
// returns what was written so far.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  std::string text();

 private:
  std::string name_;
  int saved_ = -1;
};

// `count` bytes of a pattern that differs from one position to the next, so
// that a window serving the wrong file position shows.
Bytes patternbytes(size_t count);
uint8_t patternbyte(size_t pos);

}  // namespace plenkor::test

#endif  // TESTS_PLENKOR_MIDI_BUILDER_H
