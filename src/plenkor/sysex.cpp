// System exclusive messages (F0 and F7 alike). The length field is trusted
// only when the byte it points at is the closing F7; otherwise the message is
// everything up to the first F7, length field included. A message that fits
// the buffer is read into memory and compared with the standard templates;
// a larger one is skipped and handed over by file position.
#include "plenkor/plenkor.h"
#include "plenkor/position.h"
#include "plenkor/status.h"

namespace plenkor {

namespace {

// Stored without their F0 and ending with F7. A second byte of 0x10..0x1F
// stands for any device number.
struct SysexTemplate {
  const uint8_t* bytes;
  void (MidiReader::*operation)();
};

const uint8_t kGmSystemOn[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
const uint8_t kGsReset[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
const uint8_t kGsExit[] = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x7F, 0x42, 0xF7};
const uint8_t kXgSystemOn[] = {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};

const SysexTemplate sysextemplates[] = {
    {kGmSystemOn, &MidiReader::gmsystemon},
    {kGsReset, &MidiReader::gsreset},
    {kGsExit, &MidiReader::gsexit},
    {kXgSystemOn, &MidiReader::xgsystemon},
};

bool isdevicewildcard(uint8_t b) { return b >= 0x10 && b <= 0x1F; }

}  // namespace

bool MidiReader::readsysex(int32_t end) {
  const uint32_t length = sysexlength(static_cast<uint32_t>(end) - static_cast<uint32_t>(pos_));
  if (length == 0) {
    error("end of sysex not found");
    return false;
  }
  const int32_t start = pos_;
  if (length < fillsize(start)) {
    const auto len = static_cast<uint16_t>(length);
    const uint8_t* data = getbytes(len);
    if (data != nullptr) dispatchsysex(len, data);
    return true;
  }
  skip(static_cast<int32_t>(length));
  if (options_ & rawsystem) {
    rawfileevent(kSysex, stream(), start, static_cast<int32_t>(length));
  } else {
    sysexfileevent(stream(), start, static_cast<int32_t>(length));
  }
  return true;
}

void MidiReader::dispatchsysex(uint16_t len, const uint8_t* data) {
  if (options_ & genericsysex) {
    if (options_ & rawsystem) {
      rawevent(kSysex, len, data);
    } else {
      sysexevent(len, data);
    }
    return;
  }
  for (const SysexTemplate& t : sysextemplates) {
    if (sysexmatch(t.bytes, data, len)) {
      (this->*t.operation)();
      return;
    }
  }
  sysexevent(len, data);
}

uint32_t MidiReader::sysexlength(uint32_t remaining) {
  const int32_t start = pos_;
  const uint16_t fill = fillsize(start);
  const auto n = static_cast<uint16_t>(remaining < fill ? remaining : fill);
  const uint8_t* q = peekbytes(n);
  if (q == nullptr) return 0;

  // The length field, looked for only inside the n bytes at hand.
  uint32_t field = 0;
  uint32_t k = 0;
  bool ended = false;
  while (k < 4 && k < n) {
    const uint8_t b = q[k++];
    field = field * 128 + (b & 0x7F);
    if (b < 0x80) {
      ended = true;
      break;
    }
  }
  if (ended) {
    // Quick test: a short message whose closing byte is in the buffer.
    if (k <= 2 && k + field <= n && q[k + field - 1] == kEscape) {
      pos_ = start + static_cast<int32_t>(k);
      return field;
    }
    if (field <= remaining) {
      seek(addpos(start, k + field - 1));
      const uint8_t* last = peekbytes(1);
      if (last != nullptr && last[0] == kEscape) {
        seek(start + static_cast<int32_t>(k));
        return field;
      }
    }
  }

  // Terminator search from the first byte after the status.
  seek(start);
  for (uint32_t count = 0; count < remaining;) {
    const uint8_t* b = getbytes(1);
    if (b == nullptr) break;
    ++count;
    if (b[0] == kEscape) {
      seek(start);
      return count;
    }
  }
  seek(start);
  return 0;
}

// True when the len bytes at data are the template's message, closing F7
// included.
bool MidiReader::sysexmatch(const uint8_t* templ, const uint8_t* data, uint16_t len) {
  if (templ[0] == kSysex) ++templ;
  for (uint16_t i = 0; len > 0; ++i) {
    const uint8_t t = templ[i];
    const bool same =
        (i == 1 && isdevicewildcard(t)) ? (t & 0xF0) == (data[i] & 0xF0) : t == data[i];
    if (!same) return false;
    --len;
    if (t == kEscape) break;
  }
  return len == 0;
}

}  // namespace plenkor
