// The comparison of a system exclusive message with a standard template.
#include "plenkor/plenkor.h"
#include "plenkor/status.h"

namespace plenkor {

namespace {

bool isdevicewildcard(uint8_t b) { return b >= 0x10 && b <= 0x1F; }

}  // namespace

// True when the len bytes at data are the template's message, closing F7
// included. A second template byte of 0x10..0x1F stands for any device.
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
