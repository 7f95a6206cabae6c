/*
 * Turns MIDI numbers into display text by looking them up in constant tables. Program names come
 * from one of two tables chosen by channel, drum sounds from a table offset by the first drum
 * note, and note names are computed from a pitch class and an octave. A number that a program or
 * drum lookup cannot name comes back as decimal text, so callers get something to show for every
 * input. The functions share only constant data and can be called in any order.
 */
#include "plenkor/names.h"

#include <string>

namespace plenkor {

// Each row holds eight programs, so "Violin", first in the sixth row, is program 40. The extern
// declaration in the header gives this const array external linkage.
const char* const gmprogramnames[kProgramCount] = {
    "GrandPno", "BritePno", "El.Grand", "HnkyTonk", "ElPiano1", "ElPiano2", "Harpsich", "Clavi.",
    "Celesta",  "Glocken",  "MusicBox", "Vibes",    "Marimba",  "Xylophon", "TubulBel", "Dulcimer",
    "DrawOrgn", "PercOrgn", "RockOrgn", "ChrcOrgn", "ReedOrgn", "Acordion", "Harmnica", "TangoAcd",
    "NylonGtr", "SteelGtr", "JazzGtr",  "CleanGtr", "MuteGtr",  "Ovrdrive", "Distortd", "Harmnics",
    "WoodBass", "FngrBass", "PickBass", "Fretless", "SlapBas1", "SlapBas2", "SynBass1", "SynBass2",
    "Violin",   "Viola",    "Cello",    "Contra",   "TremStrg", "Pizzicto", "Harp",     "Timpani",
    "Ensmble1", "Ensmble2", "SynStrg1", "SynStrg2", "AahChoir", "OohChoir", "SynChoir", "OrchHit",
    "Trumpet",  "Trombone", "Tuba",     "MuteTrum", "FrenchHr", "BrasSect", "SynBras1", "SynBras2",
    "SprnoSax", "AltoSax",  "TenorSax", "BariSax",  "Oboe",     "EnglHorn", "Bassoon",  "Clarinet",
    "Piccolo",  "Flute",    "Recorder", "PanFlute", "Bottle",   "Shakhchi", "Whistle",  "Ocarina",
    "SquareLd", "SawLd",    "CaliopLd", "ChiffLd",  "CharanLd", "VoiceLd",  "FifthLd",  "Bass&Ld",
    "NewAgePd", "WarmPd",   "PolySyPd", "ChoirPd",  "BowedPd",  "MetalPd",  "HaloPd",   "SweepPd",
    "Rain",     "SoundTrk", "Crystal",  "Atmosphr", "Bright",   "Goblin",   "Echoes",   "SciFi",
    "Sitar",    "Banjo",    "Shamisen", "Koto",     "Kalimba",  "Bagpipe",  "Fiddle",   "Shanai",
    "TnklBell", "Agogo",    "StlDrum",  "WoodBlok", "TaikoDrm", "MelodTom", "SynthTom", "RevCymbl",
    "FretNoiz", "BrthNoiz", "Seashore", "Tweet",    "Telphone", "Helicptr", "Applause", "Gunshot",
};

// Position alone ties a name to its note, so inserting or dropping an entry shifts all later ones.
// Names are not unique: "Cabasa" stands for notes 69 and 82.
const char* const drumnotenames[kDrumNoteCount] = {
    // Notes 35 to 81: the General MIDI percussion map.
    "Acoustic Bass Drum",
    "Bass Drum 1",
    "Side Stick",
    "Acoustic Snare",
    "Hand Clap",
    "Electric Snare",
    "Low Floor Tom",
    "Closed High-Hat",
    "High Floor Tom",
    "Pedal High Hat",
    "Low Tom",
    "Open High Hat",
    "Low-Mid Tom",
    "High-Mid Tom",
    "Crash Cymbal 1",
    "High Tom",
    "Ride Cymbal 1",
    "Chinese Cymbal",
    "Ride Bell",
    "Tambourine",
    "Splash Cymbal",
    "Cowbell",
    "Crash Cymbal 2",
    "Vibraslap",
    "Ride Cymbal 2",
    "High Bongo",
    "Low Bongo",
    "Mute High Conga",
    "Open High Conga",
    "Low Conga",
    "High Timbale",
    "Low Timbale",
    "High Agogo",
    "Low Agogo",
    "Cabasa",
    "Maracas",
    "Short Whistle",
    "Long Whistle",
    "Short Guiro",
    "Long Guiro",
    "Claves",
    "High Wood Block",
    "Low Wood Block",
    "Mute Cuica",
    "Open Cuica",
    "Mute Triangle",
    "Open Triangle",
    // Notes 82 to 87: sounds of an extended kit beyond the General MIDI map.
    "Cabasa",
    "JingleBell",
    "Bell Tree",
    "Castanet",
    "Side Stick",
    "Taiko Low",
};

// Ordered by program, not by label; the numbers have gaps, so the table is searched, not indexed.
const DrumKit drumkitnames[kDrumKitCount] = {
    {0, "Dr1"},  {16, "Dr2"}, {24, "Dr7"}, {25, "Dr3"},
    {32, "Dr4"}, {40, "Dr5"}, {48, "Dr8"}, {64, "Dr6"},
};

namespace {

const char* const kPitchClasses[12] = {"c",  "c#", "d",  "d#", "e",  "f",
                                       "f#", "g",  "g#", "a",  "a#", "b"};

// Only an exact program matches: 8 gives "Dr2" only if listed as such, so here it yields null,
// while 16 yields "Dr2".
const char* drumkitname(int16_t program) {
  for (const DrumKit& kit : drumkitnames)
    if (kit.program == program) return kit.name;
  return nullptr;
}

}  // namespace

std::string notename(uint8_t note) {
  // Note 61 gives 61 % 12 = 1 and 61 / 12 - 1 = 4, hence "c#4"; the arithmetic is in int, so note
  // 0 gives "c-1".
  return kPitchClasses[note % 12] + std::to_string(note / 12 - 1);
}

std::string programname(int16_t program, int16_t channel) {
  const char* name = nullptr;
  // The drum channel never falls back to the melodic names: program 1 there becomes "1", not
  // "BritePno".
  if (channel == kDrumChannel)
    name = drumkitname(program);
  else if (program >= 0 && program < kProgramCount)
    name = gmprogramnames[program];
  // A std::string must not be built from a null pointer, hence the test.
  return name != nullptr ? std::string(name) : std::to_string(program);
}

std::string drumname(uint8_t note) {
  // Both bounds are inclusive; note 38 reads index 3, "Acoustic Snare".
  if (note >= kFirstDrumNote && note <= kLastDrumNote) return drumnotenames[note - kFirstDrumNote];
  return "drum " + std::to_string(note);
}

}  // namespace plenkor
