// Shared pieces of the end-to-end tests: the program, its fixed texts and a
// few MIDI files of typical kinds.
#ifndef KORVEX_TESTS_CHECKER_E2E_SUPPORT_H
#define KORVEX_TESTS_CHECKER_E2E_SUPPORT_H

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/smf_builder.h"
#include "support/temp_dir.h"

namespace korvex_e2e {

using test_support::bytes;
using test_support::RunResult;
using test_support::Smf;
using test_support::TempDir;

inline RunResult korvex(const TempDir& dir, const std::vector<std::string>& args) {
  return test_support::run_program(KORVEX_BINARY, args, dir.path());
}

inline const std::string kUsage =
    "korvex validity checking\n"
    "usage: korvex [-h][-quick][-newer #][-f indexfile] files ...\n"
    "-h\t\tusage help\n"
    "-version\tget program version\n"
    "-quick\t\tonly do a quick file structure check\n"
    "-newer #\tcheck files that are not elder than # days\n"
    "-f indexfile\tindexfile managed by korvex used for quicker lookup\n";

// 70 blanks and a carriage return blank out the last progress line.
inline const std::string kClearLine = std::string(70, ' ') + "\r";

inline std::string progress(const std::string& path) { return path + "\t\t\r"; }

inline const std::string kNotes = bytes({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x40});

inline std::string clean_midi() { return Smf::single_track(kNotes); }

// A clean file followed by ten stray bytes.
inline std::string trailing_garbage_midi() { return clean_midi() + "0123456789"; }

// Sound framing, but the track starts with a data byte.
inline std::string broken_events_midi() {
  return Smf::header(0, 1, 96) + Smf::track(bytes({0x00, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00}));
}

// Many small files below many/, so that a run lasts long enough to be
// interrupted.
inline void write_many(const TempDir& dir, int count) {
  for (int i = 0; i < count; ++i) {
    dir.write("many/d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".mid",
              trailing_garbage_midi() + std::string(i % 7, 'x'));
  }
}

}  // namespace korvex_e2e

#endif  // KORVEX_TESTS_CHECKER_E2E_SUPPORT_H
