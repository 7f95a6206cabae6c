// Damaged files: every byte the reader sees is untrusted. Well-formed
// fixtures are damaged with a fixed-seed generator (bytes changed, inserted,
// removed, the file cut short) and read under several option words, in
// memory and through the 1024-byte window. Under the sanitizers any read or
// write outside a buffer, or undefined arithmetic, stops the test; here the
// reader must finish every file and keep its counts sane.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "plenkor/midi_builder.h"
#include "plenkor/recording_reader.h"

namespace plenkor {
namespace {

using test::Bytes;
using test::RecordingReader;
using test::SmfBuilder;
using test::TempFile;

Bytes fixture(int which) {
  const Bytes kBusyTrack = {
      0x00, 0x90, 0x3C, 0x40, 0x00, 0x3C, 0x00,                    // notes, running status
      0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,              // GM System On
      0x00, 0xB0, 0x65, 0x00, 0x00, 0xB0, 0x64, 0x00, 0x00, 0xB0,  // pitch bend range
      0x06, 0x02, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,        // tempo
      0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08,              // time signature
      0x00, 0xF7, 0x02, 0x10, 0xF7, 0x00, 0xF2, 0x01, 0x02,        // escape, song position
      0x83, 0x60, 0xC0, 0x05, 0x00, 0xFF, 0x2F, 0x00};
  const Bytes kMetaTrack = {0x00, 0xFF, 0x03, 0x04, 0x41, 0x42, 0x43, 0x44, 0x00,
                            0xFF, 0x59, 0x02, 0xF9, 0x01, 0x00, 0xFF, 0x54, 0x05,
                            0x61, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x2F, 0x00};
  if (which == 0) return SmfBuilder().header(1, 2, 96).track(kBusyTrack).track(kMetaTrack).bytes();
  return SmfBuilder().garbage(7).header(0, 1, 480).track(kBusyTrack).garbage(3).bytes();
}

void damage(Bytes& file, std::mt19937& random) {
  const int changes = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < changes && !file.empty(); ++i) {
    const size_t at = random() % file.size();
    switch (random() % 5) {
      case 0: file[at] = static_cast<uint8_t>(random()); break;
      case 1: file[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
      case 2:
        file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(random()));
        break;
      case 3: file.erase(file.begin() + static_cast<std::ptrdiff_t>(at)); break;
      default: file.resize(at); break;
    }
  }
  if (file.empty()) file.push_back(0x4D);
}

const uint16_t kOptionWords[] = {
    0, MidiReader::genericcontrol, MidiReader::genericmeta | MidiReader::genericsysex,
    MidiReader::rawsystem | MidiReader::rawnotes | MidiReader::rawcontrol, 0x07FF};

void readdamaged(RecordingReader& r, uint16_t options) {
  r.setoptions(options);
  r.readmidi();
  for (int32_t result : r.results) EXPECT_GE(result, 0);
  EXPECT_GE(r.midipos(), 0);
}

TEST(Damage, DamagedFilesInMemoryAreReadToAnEnd) {
  std::mt19937 random(20000218);
  for (int round = 0; round < 3000; ++round) {
    Bytes file = fixture(round % 2);
    damage(file, random);
    for (uint16_t options : kOptionWords) {
      SCOPED_TRACE("round " + std::to_string(round) + ", options " + std::to_string(options));
      RecordingReader r(file);
      readdamaged(r, options);
      if (HasFailure()) return;
    }
  }
}

TEST(Damage, DamagedFilesThroughTheWindowAreReadToAnEnd) {
  std::mt19937 random(19991231);
  for (int round = 0; round < 100; ++round) {
    Bytes file = fixture(round % 2);
    damage(file, random);
    // Enough other data after it that the window really moves.
    file.resize(file.size() + random() % 3000, static_cast<uint8_t>(random()));
    damage(file, random);
    TempFile temp(file);
    for (uint8_t mode : {kReadWindow, kReadWhole}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", mode " + std::to_string(mode));
      RecordingReader r(temp.name(), mode);
      readdamaged(r, kOptionWords[round % 5]);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace plenkor
