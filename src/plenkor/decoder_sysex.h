// System exclusive messages (F0 and F7 alike). The length field is trusted
// only when the byte it points at is the closing F7; otherwise the message is
// everything up to the first F7, length field included. A message that fits
// the buffer is read into memory and compared with the standard templates;
// a larger one is skipped and handed over by file position.
#ifndef PLENKOR_DECODER_SYSEX_H
#define PLENKOR_DECODER_SYSEX_H

#include "plenkor/decoder.h"
#include "plenkor/position.h"
#include "plenkor/status.h"
#include "plenkor/varlen.h"

namespace plenkor {

namespace sysex {

// Stored without their F0 and ending with F7. A second byte of 0x10..0x1F
// stands for any device number.
inline constexpr uint8_t kGmSystemOn[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
inline constexpr uint8_t kGsReset[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
inline constexpr uint8_t kGsExit[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x7F, 0x42, 0xF7};
inline constexpr uint8_t kXgSystemOn[] = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};

}  // namespace sysex

template <class Receiver>
bool Decoder<Receiver>::readsysex(int32_t end) {
  MidiReader& s = r_;
  const int32_t afterstatus = s.pos_;
  const uint32_t length = sysexlength(static_cast<uint32_t>(end) - static_cast<uint32_t>(s.pos_));
  if (length == 0) {
    report(ProblemKind::sysexnotfound, "end of sysex not found");
    return false;
  }
  const int32_t start = s.pos_;
  // The standard lets an escape (F7) carry any bytes, but strict readers
  // take it as they take a message (F0): only data bytes, counted with the
  // closing F7 by the length field. A length field that is not trusted
  // leaves the position where it was.
  if (s.options_ & MidiReader::strictchecks) {
    if (start == afterstatus) report(ProblemKind::strictsysexlength, "sysex length field wrong");
    checksysexdata(start, length);
  }
  if (length < r_.fillsize(start)) {
    const auto len = static_cast<uint16_t>(length);
    const uint8_t* data = getbytes(len);
    if (data != nullptr) dispatchsysex(len, data);
    return true;
  }
  r_.skip(static_cast<int32_t>(length));
  if (s.options_ & MidiReader::rawsystem) {
    r_.rawfileevent(kSysex, r_.stream(), start, static_cast<int32_t>(length));
  } else {
    r_.sysexfileevent(r_.stream(), start, static_cast<int32_t>(length));
  }
  return true;
}

template <class Receiver>
void Decoder<Receiver>::dispatchsysex(uint16_t len, const uint8_t* data) {
  MidiReader& s = r_;
  if (s.options_ & MidiReader::genericsysex) {
    if (s.options_ & MidiReader::rawsystem) {
      r_.rawevent(kSysex, len, data);
    } else {
      r_.sysexevent(len, data);
    }
    return;
  }
  if (MidiReader::sysexmatch(sysex::kGmSystemOn, data, len)) {
    r_.gmsystemon();
  } else if (MidiReader::sysexmatch(sysex::kGsReset, data, len)) {
    r_.gsreset();
  } else if (MidiReader::sysexmatch(sysex::kGsExit, data, len)) {
    r_.gsexit();
  } else if (MidiReader::sysexmatch(sysex::kXgSystemOn, data, len)) {
    r_.xgsystemon();
  } else {
    r_.sysexevent(len, data);
  }
}

// Under strict checks: the `length` bytes at `start` end with the closing
// F7, and every byte before it must be a data byte. Looked at a buffer at a
// time; the position is left at `start`.
template <class Receiver>
void Decoder<Receiver>::checksysexdata(int32_t start, uint32_t length) {
  for (uint32_t done = 0; done + 1 < length;) {
    const int32_t at = addpos(start, done);
    r_.seek(at);
    const uint32_t left = length - 1 - done;
    const uint16_t fill = r_.fillsize(at);
    const auto n = static_cast<uint16_t>(left < fill ? left : fill);
    const uint8_t* bytes = n == 0 ? nullptr : r_.peekbytes(n);
    if (bytes == nullptr) break;
    bool clean = true;
    for (uint16_t i = 0; i < n && clean; ++i) clean = bytes[i] < kDataLimit;
    if (!clean) {
      report(ProblemKind::strictsysexdata, "sysex byte out of range");
      break;
    }
    done += n;
  }
  r_.seek(start);
}

template <class Receiver>
uint32_t Decoder<Receiver>::sysexlength(uint32_t remaining) {
  MidiReader& s = r_;
  const int32_t start = s.pos_;
  const uint16_t fill = r_.fillsize(start);
  const auto n = static_cast<uint16_t>(remaining < fill ? remaining : fill);
  const uint8_t* q = r_.peekbytes(n);
  if (q == nullptr) return 0;

  // The length field, looked for only inside the n bytes at hand.
  const varlen::Quantity length = varlen::decode(q, n);
  if (length.end == varlen::End::ended) {
    const uint32_t k = length.count;
    const uint32_t field = length.value;
    // Quick test: a short message whose closing byte is in the buffer.
    if (k <= 2 && k + field <= n && q[k + field - 1] == kEscape) {
      s.pos_ = start + static_cast<int32_t>(k);
      return field;
    }
    if (field <= remaining) {
      r_.seek(addpos(start, k + field - 1));
      const uint8_t* last = r_.peekbytes(1);
      if (last != nullptr && last[0] == kEscape) {
        r_.seek(start + static_cast<int32_t>(k));
        return field;
      }
    }
  }

  // Terminator search from the first byte after the status.
  r_.seek(start);
  for (uint32_t count = 0; count < remaining;) {
    const uint8_t* b = getbytes(1);
    if (b == nullptr) break;
    ++count;
    if (b[0] == kEscape) {
      r_.seek(start);
      return count;
    }
  }
  r_.seek(start);
  return 0;
}

}  // namespace plenkor

#endif  // PLENKOR_DECODER_SYSEX_H
