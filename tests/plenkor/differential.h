// Reads the same bytes through the compilations of the reading loop, the one
// reached through MidiReader's virtual table (RecordingReader) and those
// compiled for a final receiver (DirectRecordingReader, and
// LazyRecordingReader with lazy time, LeanRecordingReader lazy in everything
// it may be, SilentRecordingReader which also keeps the channel operations
// and so skims, NoteRecordingReader which skims all but the notes and
// program changes), and tells where they part: in the
// sequence of operations with their arguments (error and warning texts and
// progress reports included), in the time seen where it is recorded, in what
// readevent returned, or in the reader's fields at the end.
#ifndef TESTS_PLENKOR_DIFFERENTIAL_H
#define TESTS_PLENKOR_DIFFERENTIAL_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace plenkor::test {

// The option words a file is read with: none, the checker's, each routing
// bit alone and every raw bit at once.
extern const uint16_t kDifferentialOptions[];
extern const size_t kDifferentialOptionCount;

// Empty when both readings of `size` bytes at `data` (a memory window, at
// most 65535 bytes are used) with `options` agree; otherwise both traces.
std::string comparememoryreadings(const uint8_t* data, size_t size, uint16_t options);

// The same for the file at `path`, read through a window opened in `mode`.
std::string comparefilereadings(const char* path, uint8_t mode, uint16_t options);

// A recorded log as a lean receiver sees it: without the progress reports
// and delta times, and with the track's channel left out of trackstart.
std::string leanview(const std::string& log);

}  // namespace plenkor::test

#endif  // TESTS_PLENKOR_DIFFERENTIAL_H
