// Display names for MIDI numbers: notes with their octave, General MIDI
// programs as eight-character abbreviations (drum kits on channel 10), and
// General MIDI percussion sounds.
//
// Every name is returned as a string of the caller's own, so that names may
// be made on any thread at once.
#ifndef PLENKOR_NAMES_H
#define PLENKOR_NAMES_H

#include <cstdint>
#include <string>

namespace plenkor {

constexpr int kProgramCount = 128;
constexpr uint8_t kFirstDrumNote = 35;
constexpr uint8_t kLastDrumNote = 87;
constexpr int kDrumNoteCount = kLastDrumNote - kFirstDrumNote + 1;
constexpr int16_t kDrumChannel = 9;  // channel 10 as users count
constexpr int kDrumKitCount = 8;

struct DrumKit {
  int16_t program;
  const char* name;
};

// Indexed by program number, 0 to 127.
extern const char* const gmprogramnames[kProgramCount];
// Indexed by note - kFirstDrumNote.
extern const char* const drumnotenames[kDrumNoteCount];
// The kits a drum channel offers, by program number.
extern const DrumKit drumkitnames[kDrumKitCount];

// "c4" for note 60: pitch class in lower case with sharps, then the octave,
// counted from -1 for notes 0 to 11.
std::string notename(uint8_t note);

// The program's abbreviation, on the drum channel its kit name; a program
// without a name gives its number.
std::string programname(int16_t program, int16_t channel);

// The percussion sound of a drum note, otherwise "drum <note>".
std::string drumname(uint8_t note);

}  // namespace plenkor

#endif  // PLENKOR_NAMES_H
