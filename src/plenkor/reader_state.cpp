// The reader's construction, opening and reset. The frame it reads is
// described in decoder_frame.h.
#include "plenkor/plenkor.h"

namespace plenkor {

// resetstate() does not touch options_, so each constructor has to give it its first value.
MidiReader::MidiReader(const char* name, std::FILE* stream, uint8_t mode)
    : MidiFileWindow(nullptr, nullptr, kReadWindow) {
  options_ = 0;
  open(name, stream, mode);
}

MidiReader::MidiReader(uint8_t* block, int32_t size, bool owned)
    : MidiFileWindow(block, size, owned) {
  options_ = 0;
  resetstate();
}

MidiReader::~MidiReader() = default;

bool MidiReader::open(const char* name, std::FILE* stream, uint8_t mode) {
  // Clearing comes first, so the fields are reset even when the window then fails to open.
  resetstate();
  return MidiFileWindow::open(name, stream, mode);
}

// With tempo_ at 0 ticksat() answers ticks_ unchanged, and with unitsperbeat_ at 0 unitstoms() and
// mstounits() stop at their checks.
void MidiReader::resetstate() {
  format_ = ntracks_ = unitsperbeat_ = track_ = 0;
  trackchannel_ = -1;
  ticks_ = millis_ = millifrac_ = tickdivisor_ = tempo_ = chunklen_ = 0;
  endtrack_ = endseen_ = abort_ = 0;
  chunkstart_ = eventpos_ = pos_ = 0;
  progresslow_ = progresshigh_ = 0;
  pendingbound_ = 0;
}

}  // namespace plenkor
