// What may follow the last track: an XF information chunk (tag XFIH, with
// at least 16 bytes after the last track in all) is accepted whole, with
// whatever follows it; anything else is garbage.
#ifndef KORVEX_JUDGE_TRAILING_DATA_H
#define KORVEX_JUDGE_TRAILING_DATA_H

#include <cstdint>

#include "plenkor/plenkor.h"

namespace korvex {

// Where garbage after the last track, which ends at `last_track_end`,
// begins: the file's length when there is none. The reader is left there.
int32_t garbage_start(plenkor::MidiReader& reader, int32_t last_track_end);

}  // namespace korvex

#endif  // KORVEX_JUDGE_TRAILING_DATA_H
