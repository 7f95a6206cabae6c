// The reader's byte-level reads. Everything the reader parses passes through
// them: each asks peekbytes() for the bytes at pos_ and advances past them.
// They turn window failures into the reader's three standard reports, and at
// a premature end of file they raise endtrack_ and abort_ so that every loop
// above them ends cleanly.
#ifndef PLENKOR_DECODER_PRIMITIVES_H
#define PLENKOR_DECODER_PRIMITIVES_H

#include "plenkor/decoder.h"
#include "plenkor/varlen.h"
#include "util/endian.h"

namespace plenkor {

template <class Receiver>
PLENKOR_EVERY_EVENT uint8_t* Decoder<Receiver>::getbytes(uint16_t n) {
  MidiReader& s = r_;
  if (uint8_t* p = r_.peekbytes(n)) {
    s.pos_ = static_cast<int32_t>(static_cast<uint32_t>(s.pos_) + n);
    return p;
  }
  return outofline().getbytesfailed(n);
}

// Decides which failure a request that could not be served is.
template <class Receiver>
uint8_t* Decoder<Receiver>::getbytesfailed(uint16_t n) {
  MidiReader& s = r_;
  if (r_.bufsize() == 0) {
    report(ProblemKind::outofmemory, "out of memory");
  } else if (n > r_.bufsize()) {
    // pos_ stays: the caller may step over the bytes with skip().
    report(ProblemKind::eventtoolarge, "midi event larger than internal bufsize ignored");
  } else if (n >= 1) {
    report(ProblemKind::unexpectedend, "unexpected end of file");
    s.endtrack_ = 1;
    s.abort_ = 1;
  }
  return nullptr;
}

template <class Receiver>
PLENKOR_EVERY_EVENT int16_t Decoder<Receiver>::getbyte() {
  const uint8_t* p = getbytes(1);
  return p ? p[0] : -1;
}

template <class Receiver>
uint16_t Decoder<Receiver>::getword() {
  const uint8_t* p = getbytes(2);
  return p ? korvex::load_be16(p) : 0;
}

template <class Receiver>
uint32_t Decoder<Receiver>::gettriple() {
  const uint8_t* p = getbytes(3);
  return p ? korvex::load_be24(p) : 0;
}

template <class Receiver>
uint32_t Decoder<Receiver>::getlong() {
  const uint8_t* p = getbytes(4);
  return p ? korvex::load_be32(p) : 0;
}

// A variable-length quantity (varlen.h). A one-byte quantity, the common
// case, is taken from the byte peeked.
template <class Receiver>
PLENKOR_EVERY_EVENT uint32_t Decoder<Receiver>::getvarlen() {
  MidiReader& s = r_;
  uint8_t* first = r_.peekbytes(1);
  if (first != nullptr && !varlen::continues(first[0])) {
    s.pos_ = static_cast<int32_t>(static_cast<uint32_t>(s.pos_) + 1);
    s.varlenbytes_ = 1;
    return first[0];
  }
  return outofline().getvarlenrest(first);
}

// A quantity of one or two bytes that the window holds is taken from there.
template <class Receiver>
PLENKOR_EVERY_EVENT uint32_t Decoder<Receiver>::getvarlen(Cursor& c) {
  if (holds(c, 2)) {
    uint32_t value = 0;
    if (const uint8_t* after = varlen::decodeshort(c.bytes, value)) {
      const auto count = static_cast<uint32_t>(after - c.bytes);
      advance(c, count);
      setvarlenbytes(c, static_cast<uint8_t>(count));
      return value;
    }
  }
  const AnyCall call(*this, c);
  return getvarlen();
}

// The rest of a variable-length quantity whose first byte, already peeked
// (or null), is not a whole one, read byte by byte. A fourth byte that still
// has bit 7 set ends the quantity anyway (28 bits).
template <class Receiver>
uint32_t Decoder<Receiver>::getvarlenrest(uint8_t* first) {
  MidiReader& s = r_;
  s.varlenbytes_ = 0;
  bool taken = false;
  const varlen::Quantity q = varlen::decode([&]() -> int32_t {
    int16_t b = -1;
    if (taken) {
      b = getbyte();
    } else if (first != nullptr) {
      s.pos_ = static_cast<int32_t>(static_cast<uint32_t>(s.pos_) + 1);
      b = first[0];
    } else {
      getbytesfailed(1);
    }
    taken = true;
    if (b >= 0) ++s.varlenbytes_;
    return b;
  });
  if (q.end == varlen::End::cut) {
    report(ProblemKind::unexpectedend, "unexpected end of file");
    s.abort_ = 1;
    return 0;
  }
  return q.value;
}

}  // namespace plenkor

#endif  // PLENKOR_DECODER_PRIMITIVES_H
