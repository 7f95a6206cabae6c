// The facts of a file as --facts shows them: one line after its verdict
// ("songs/a.mid: 3:12, 64 bars, 1,532 notes, channels 1-4 10, 120 bpm, 4/4")
// or, with --json, the `facts` object of its file object.
#ifndef KORVEX_REPORT_FACTS_REPORT_H
#define KORVEX_REPORT_FACTS_REPORT_H

#include <string>

#include "judge/facts.h"

namespace korvex {

// The line, path shown as every text form shows it, with its line end.
std::string facts_line(const char* shown_path, const FileFacts& facts);

// The `facts` object.
std::string facts_json(const FileFacts& facts);

}  // namespace korvex

#endif  // KORVEX_REPORT_FACTS_REPORT_H
