/*
 * Turns the command line into settings shared with the rest of the program and finds where the
 * file arguments begin. parse_options walks the arguments from left to right, handling short
 * options itself and passing those with two dashes to a table that pairs names with handlers. Both
 * paths share one result: kContinue to go on, or the exit status to end with. Settings made before
 * an ending option stay set.
 */
#include "checker/options.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "checker/run_settings.h"

namespace korvex {

namespace {

// Must differ from every exit status a handler can return, here 0 and 1.
constexpr int kContinue = -1;
constexpr int16_t kDefaultNewerDays = 7;

// Compares two characters whatever the prefix's length, so "-q", "-quick" and "-qx" are all the
// same option.
bool starts_with(const char* argument, const char* prefix) {
  return std::strncmp(argument, prefix, 2) == 0;
}

// The leading decimal digits, kept in 16 bits: the low 16 bits of the number,
// taken as signed, so 32768 to 65535 read as negative (no filter).
int16_t leading_number(const char* text) {
  // Wraps at each digit: 70000 goes 7, 70, 700, 7000, then 70000 - 65536 = 4464.
  uint16_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = static_cast<uint16_t>(value * 10 + (*text - '0'));
  }
  return static_cast<int16_t>(value);
}

// A long option: its name without the "--", and what it does. Names match
// whole, and no option takes a value ("--all=1" is invalid).
struct LongOption {
  const char* name;
  // kContinue, or the exit status that ends the run at once.
  int (*apply)();
  const char* help;
};

int set_all() {
  all_option = true;
  return kContinue;
}

int set_json() {
  json_option = true;
  return kContinue;
}

int set_status() {
  status_option = true;
  return kContinue;
}

int show_help() {
  print_help();
  return 0;
}

int show_version() {
  std::printf("%s\n", kVersionLine);
  return 0;
}

constexpr LongOption kLongOptions[] = {
    {"all", set_all, "list every problem of a file after its verdict line"},
    {"json", set_json, "JSON Lines on standard output instead of verdict lines"},
    {"status", set_status, "exit status 2 for a warning, 3 for an error or unreadable file"},
    {"help", show_help, "print this text and exit"},
    {"version", show_version, "print the version line and exit"},
};

int invalid_option(const char* option) {
  std::fprintf(stderr, "invalid option %s\n", option);
  print_usage();
  return 1;
}

// The long option `option`, "--" included.
int parse_long_option(const char* option) {
  for (const LongOption& row : kLongOptions) {
    // The + 2 skips the dashes, which the caller has already matched.
    if (std::strcmp(option + 2, row.name) == 0) return row.apply();
  }
  return invalid_option(option);
}

}  // namespace

void print_usage() {
  std::printf("korvex validity checking\n");
  std::printf("usage: korvex [-h][-quick]%s%s files ...\n", "[-newer #]", "[-f indexfile]");
  std::printf("-h\t\tusage help\n");
  std::printf("-version\tget program version\n");
  std::printf("-quick\t\tonly do a quick file structure check\n");
  std::printf("-newer #\tcheck files that are not elder than # days\n");
  std::printf("-f indexfile\tindexfile managed by korvex used for quicker lookup\n");
}

void print_help() {
  print_usage();
  std::printf("long options:\n");
  for (const LongOption& row : kLongOptions) {
    std::printf("  --%-10s%s\n", row.name, row.help);
  }
}

// On kContinue, *first_file is the index of the first file argument, or argc when there is none;
// on an exit status it is left unwritten.
int parse_options(int argc, char** argv, int* first_file) {
  int i = 1;
  while (i < argc && argv[i][0] == '-') {
    const char* option = argv[i];
    // Tested before the two-character match below, which would take a bare "--" for a long option
    // with an empty name.
    if (std::strcmp(option, "--") == 0) {
      ++i;
      break;
    }
    if (starts_with(option, "--")) {
      ++i;
      const int status = parse_long_option(option);
      if (status != kContinue) return status;
      continue;
    }
    if (starts_with(option, "-h")) {
      print_usage();
      return 1;
    }
    // From here argv[i] is the argument after the option, a possible value.
    ++i;
    if (starts_with(option, "-q")) {
      quick_option = true;
    } else if (starts_with(option, "-u")) {
      update_option = true;
    } else if (starts_with(option, "-n")) {
      // Without a leading digit the argument is not consumed: "-newer a.mid" means 7 days and
      // leaves a.mid as a file.
      if (i < argc && argv[i][0] >= '0' && argv[i][0] <= '9') {
        newer_days = leading_number(argv[i++]);
      } else {
        newer_days = kDefaultNewerDays;
      }
    } else if (std::strcmp(option, "-f") == 0) {
      // An argument starting with a dash is left to be parsed as the next option, and index_name
      // keeps its value.
      if (i < argc && argv[i][0] != '-') index_name = argv[i++];
    } else if (starts_with(option, "-v")) {
      std::fprintf(stderr, "%s\n", kVersionLine);
      // With more arguments the run goes on after printing the version.
      if (i >= argc) return 0;
    } else {
      return invalid_option(option);
    }
  }
  *first_file = i;
  return kContinue;
}

}  // namespace korvex
