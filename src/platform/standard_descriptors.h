// The standard descriptors 0, 1 and 2 of a process may be closed when it
// starts (`korvex 2>&-`). The next file it opened would then take the
// free number, and what is meant for standard error would be written into
// it: the index file, or a MIDI file.
#ifndef KORVEX_PLATFORM_STANDARD_DESCRIPTORS_H
#define KORVEX_PLATFORM_STANDARD_DESCRIPTORS_H

namespace korvex {

// Opens /dev/null on each standard descriptor that is closed. False when
// that fails: nothing may be opened then.
bool open_standard_descriptors();

}  // namespace korvex

#endif  // KORVEX_PLATFORM_STANDARD_DESCRIPTORS_H
