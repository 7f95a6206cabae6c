// The run settings: written only while main parses the options, before the
// first file is looked at, and read by the rest of the front end.
#ifndef KORVEX_CHECKER_RUN_SETTINGS_H
#define KORVEX_CHECKER_RUN_SETTINGS_H

#include <cstdint>

namespace korvex {

// -quick: only the header and the chunk framing are checked.
extern bool quick_option;
// -update: a cached verdict that carries a message is set aside and the
// file is read again.
extern bool update_option;
// -newer: check only files dated within this many days; 0 or less is off.
extern int16_t newer_days;
// -f: the index file, borrowed from the argument vector; null for none.
extern const char* index_name;
// --all: every problem of a file is listed after its verdict line.
extern bool all_option;
// --json: JSON Lines on standard output instead of verdict lines.
extern bool json_option;
// --status: the exit status tells the worst verdict.
extern bool status_option;
// --strict: the strict checks of the MIDI reader too, whose problems rank
// below every other; index records made with them answer only runs with them.
extern bool strict_option;
// --facts: what each file holds, after its verdict, and the content
// problems; index records made with it answer only runs with it.
extern bool facts_option;
// --repair: the directory mended copies are written to; null for none.
extern const char* repair_dir;
// --jobs: how many files are checked at the same time; 0 until given, for
// one job per processor this process may run on.
extern int jobs_option;

}  // namespace korvex

#endif  // KORVEX_CHECKER_RUN_SETTINGS_H
