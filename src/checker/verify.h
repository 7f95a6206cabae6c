// The road of one file from its name to its verdict line: the cache answer,
// the MIDI-file test, the reading, the search for data after the last track,
// the verdict line and the store.
#ifndef KORVEX_CHECKER_VERIFY_H
#define KORVEX_CHECKER_VERIFY_H

#include <cstdint>

namespace korvex {

// `size` is the size from the directory entry; a negative one stands for a
// size that was not given, and the opened file is measured instead.
void check_file(const char* path, int32_t size);

// One line "%s: %s [%s(%d)]\n" on standard output, nothing for an empty
// message.
void print_verdict(const char* path, int16_t code, const char* message);

// The long form of a path, or null. Names on POSIX are already long, so
// there is never another form: the verdict names the path as built.
const char* long_path_name(const char* path);

}  // namespace korvex

#endif  // KORVEX_CHECKER_VERIFY_H
