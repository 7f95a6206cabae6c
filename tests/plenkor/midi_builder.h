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

#include "support/smf_builder.h"

namespace plenkor::test {

using Bytes = test_support::Bytes;

// The builder of whole files is the tests' common one.
using test_support::SmfBuilder;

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
