/*
 * Decides by length and tag whether the data after the tracks is accepted, and answers with the
 * reader's final position.
 */
#include "judge/trailing_data.h"

namespace korvex {

namespace {

constexpr uint32_t kTagXFIH = 0x58464948;
constexpr int32_t kXfihMinimum = 16;

}  // namespace

int32_t garbage_start(plenkor::MidiReader& reader, int32_t last_track_end) {
  const int32_t length = reader.midilength();
  reader.seek(last_track_end);
  if (length >= int64_t{last_track_end} + kXfihMinimum && reader.getlong() == kTagXFIH) {
    reader.seek(length);
  } else {
    // Reading the tag may have moved the reader, so it is set back.
    reader.seek(last_track_end);
  }
  return reader.midipos();
}

}  // namespace korvex
