// Everything korvex does with one file's bytes, for the fuzz targets that
// hand it MIDI data: the checker through the 1024-byte window with every
// option word that routes events differently, a ranking reader through the
// memory-block window with the same words and through the whole-file
// window with the checker's word, and the road korvex runs (the pipeline
// with one job) with quick mode off and on, through the index file. Every verdict must be one the
// checker can give.
#ifndef KORVEX_FUZZ_CHECKER_ROAD_H
#define KORVEX_FUZZ_CHECKER_ROAD_H

#include <cstddef>
#include <cstdint>

namespace korvex_fuzz {

// Once per process, before the first check_road: verdict lines and
// progress output go nowhere (the fuzzer's own output and the sanitizers'
// reports stay visible), and the index file of the fuzzer's run is opened
// on a scratch file.
void prepare_checker_road();

void check_road(const uint8_t* data, size_t size);

}  // namespace korvex_fuzz

#endif  // KORVEX_FUZZ_CHECKER_ROAD_H
