// Option parsing. Options are matched by their first two characters, except
// "-f", which must match whole; parsing stops at the first argument that does
// not begin with "-". Long options ("--all", "--jobs N" or "--jobs=N") are
// matched whole, from one table, and "--" alone ends the options.
#ifndef KORVEX_RUN_OPTIONS_H
#define KORVEX_RUN_OPTIONS_H

namespace korvex {

class Console;
struct RunOptions;

constexpr const char* kVersionLine = "korvex v1.6 (Feb 18 2000)";

void print_usage();

// --help: the usage text and the long options.
void print_help();

// Sets `options` from the options of argv, telling what it refuses or
// passes over on `console`. Returns -1 when the run goes on, with
// *first_file the index of the first file argument, or else the exit status
// that ends the run at once (help, invalid option, or a version request
// that ends the arguments).
int parse_options(int argc, char** argv, RunOptions& options, Console& console, int* first_file);

}  // namespace korvex

#endif  // KORVEX_RUN_OPTIONS_H
