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

// The paths of the file objects of a --json run, in walk order (for plain
// paths, which need no JSON escape); with `read_only`, only those read
// rather than answered from the index.
inline std::vector<std::string> json_file_paths(const std::string& out, bool read_only = false) {
  const std::string start = "{\"type\":\"file\",\"path\":\"";
  std::vector<std::string> paths;
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    at = end == std::string::npos ? out.size() : end + 1;
    if (line.compare(0, start.size(), start) != 0) continue;
    if (read_only && line.find("\"cached\":false") == std::string::npos) continue;
    paths.push_back(line.substr(start.size(), line.find("\",\"size\":") - start.size()));
  }
  return paths;
}

inline const std::string kNoIndexNamed = "no index file named after -f: checking without one\n";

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
