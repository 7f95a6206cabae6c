// MidiReader's byte-level reads. Everything the reader parses passes through
// them: each asks the window for the bytes at pos_ and advances past them.
// They turn window failures into the reader's three standard reports, and at
// a premature end of file they raise endtrack_ and abort_ so that every loop
// above them ends cleanly.
#include "plenkor/plenkor.h"
#include "util/endian.h"

namespace plenkor {

uint8_t* MidiReader::peekbytes(uint16_t n) { return fetch(pos_, n); }

// Decides which failure a request that could not be served is.
uint8_t* MidiReader::getbytesfailed(uint16_t n) {
  if (bufsize() == 0) {
    error("out of memory");
  } else if (n > bufsize()) {
    // pos_ stays: the caller may step over the bytes with skip().
    warning("midi event larger than internal bufsize ignored");
  } else if (n >= 1) {
    error("unexpected end of file");
    endtrack_ = 1;
    abort_ = 1;
  }
  return nullptr;
}

uint16_t MidiReader::getword() {
  const uint8_t* p = getbytes(2);
  return p ? korvex::load_be16(p) : 0;
}

uint32_t MidiReader::gettriple() {
  const uint8_t* p = getbytes(3);
  return p ? korvex::load_be24(p) : 0;
}

uint32_t MidiReader::getlong() {
  const uint8_t* p = getbytes(4);
  return p ? korvex::load_be32(p) : 0;
}

// The rest of a variable-length quantity whose first byte, already peeked
// (or null), is not a whole one. A fourth byte that still has bit 7 set ends
// the quantity anyway (28 bits).
uint32_t MidiReader::getvarlenrest(uint8_t* first) {
  uint32_t value = 0;
  varlenbytes_ = 0;
  for (int i = 0; i < 4; ++i) {
    int16_t b = -1;
    if (i > 0) {
      b = getbyte();
    } else if (first != nullptr) {
      pos_ = static_cast<int32_t>(static_cast<uint32_t>(pos_) + 1);
      b = first[0];
    } else {
      getbytesfailed(1);
    }
    if (b < 0) {
      error("unexpected end of file");
      abort_ = 1;
      return 0;
    }
    ++varlenbytes_;
    value = value * 128 + (b & 0x7F);
    if ((b & 0x80) == 0) break;
  }
  return value;
}

bool MidiReader::skip(int32_t n) {
  if (n < 0 || int64_t{pos_} + n > midilength()) return false;
  pos_ += n;
  return true;
}

void MidiReader::seek(int32_t p) {
  if (p >= 0) pos_ = p;
}

}  // namespace plenkor
