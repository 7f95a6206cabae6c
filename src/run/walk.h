// The file selection walk: an argument (a file name, a wildcard pattern or a
// directory) becomes a recursive search. The matching files of the named
// directory come first, then the same pattern in every subdirectory, at any
// depth.
#ifndef KORVEX_RUN_WALK_H
#define KORVEX_RUN_WALK_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dosdate.h"

namespace korvex {

class CheckPipeline;
struct Run;

// Hands the argument's progress lines, poll points and files to `checks`,
// in walk order. 1 when the walk finished, 0 when the user aborted it with
// Escape or a stop was requested (a stop signal, standard output gone).
// A walk that finds no file at all is told when the argument was `named`
// on the command line (not the "*.*" that stands for no argument): a name
// that is not there, a dangling link included, as a file that cannot be
// opened; a pattern whose directory is there in a notice. `run` gives the
// -newer cutoff, the index file and the copy directory to pass over.
int walk_files(const Run& run, const char* argument, CheckPipeline& checks, bool named);

// The position just after the last "/" of `path`, or 0.
size_t last_component(std::string_view path);

// The oldest packed date that passes "-newer days" on `today`: every month
// counts as 30 days, so stepping back from the 1st lands on the 30th of the
// month before, even where that day does not exist. A cutoff before 1980,
// the earliest packed date, is the earliest: it passes every file.
uint16_t cutoff_date(CalendarDate today, int16_t days);

}  // namespace korvex

#endif  // KORVEX_RUN_WALK_H
