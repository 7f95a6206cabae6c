// Scratch files of one fuzzing process. The code under test opens files by
// name, so every input is written to a file first: the files live in a
// directory of the process's own (several fuzzing processes may run side by
// side), made on first use and removed with its files at exit.
#ifndef KORVEX_FUZZ_SCRATCH_FILE_H
#define KORVEX_FUZZ_SCRATCH_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvex_fuzz {

// The path of the scratch file `name`; the file need not exist yet.
std::string scratch_path(const char* name);

// Replaces the content of the scratch file `name` with `size` bytes and
// answers its path. Stops the process when the file cannot be written: the
// fuzzing results would mean nothing.
std::string write_scratch(const char* name, const uint8_t* data, size_t size);

}  // namespace korvex_fuzz

#endif  // KORVEX_FUZZ_SCRATCH_FILE_H
