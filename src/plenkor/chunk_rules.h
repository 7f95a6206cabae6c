// The layout of the chunks of a Standard MIDI File: the one statement of
// where their fields lie, for the reader's frame and for whoever looks at
// or edits a file's bytes by position.
//
//   header := "MThd" length:u32 format:u16 ntracks:u16 division:u16 [length - 6 bytes]
//   track  := "MTrk" length:u32 data[length]
#ifndef PLENKOR_CHUNK_RULES_H
#define PLENKOR_CHUNK_RULES_H

#include <cstdint>

namespace plenkor::chunk {

// From a chunk's tag: its length field, and its data after both.
constexpr int32_t kLengthField = 4;
constexpr int32_t kHead = 8;

// From the header chunk's tag: its fields, and the end of the six data
// bytes that the shortest header holds, which is also the smallest file
// that can hold one.
constexpr int32_t kFormatField = kHead;
constexpr int32_t kTrackCountField = kHead + 2;
constexpr int32_t kDivisionField = kHead + 4;
constexpr int32_t kHeaderEnd = kHead + 6;
constexpr uint32_t kShortestHeader = kHeaderEnd - kHead;

constexpr uint16_t kFormatMax = 2;

}  // namespace plenkor::chunk

#endif  // PLENKOR_CHUNK_RULES_H
