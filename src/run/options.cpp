#include "run/options.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "report/shown_text.h"
#include "run/run.h"

namespace korvex {

namespace {

constexpr int kContinue = -1;
constexpr int kBadValue = -2;
constexpr int16_t kDefaultNewerDays = 7;
constexpr const char* kNoIndexNamed = "no index file named after -f: checking without one\n";

bool starts_with(const char* argument, const char* prefix) {
  return std::strncmp(argument, prefix, 2) == 0;
}

// The leading decimal digits, kept in 16 bits: the low 16 bits of the number,
// taken as signed, so 32768 to 65535 read as negative (no filter).
int16_t leading_number(const char* text) {
  uint16_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = static_cast<uint16_t>(value * 10 + (*text - '0'));
  }
  return static_cast<int16_t>(value);
}

// A long option: its name without the "--", the name of the value it takes
// (null for none), and what it does. Names match whole. A value follows "="
// or comes as the next argument, which must not begin with "-"; an option
// without one refuses it ("--all=1" is invalid).
struct LongOption {
  const char* name;
  const char* value_name;
  // kContinue, kBadValue, or the exit status that ends the run at once.
  int (*apply)(RunOptions& options, const char* value);
  const char* help;
};

int set_all(RunOptions& options, const char*) {
  options.all = true;
  return kContinue;
}

int set_json(RunOptions& options, const char*) {
  options.json = true;
  return kContinue;
}

int set_strict(RunOptions& options, const char*) {
  options.strict = true;
  return kContinue;
}

int set_facts(RunOptions& options, const char*) {
  options.facts = true;
  return kContinue;
}

int set_archives(RunOptions& options, const char*) {
  options.archives = true;
  return kContinue;
}

int set_duplicates(RunOptions& options, const char*) {
  options.duplicates = true;
  return kContinue;
}

int set_status(RunOptions& options, const char*) {
  options.status = true;
  return kContinue;
}

// A count of jobs: decimal digits only, at least 1; a count beyond the range
// of int is taken as the largest.
int set_jobs(RunOptions& options, const char* value) {
  if (*value == '\0') return kBadValue;
  long long count = 0;
  for (; *value != '\0'; ++value) {
    if (*value < '0' || *value > '9') return kBadValue;
    count = std::min<long long>(count * 10 + (*value - '0'), INT_MAX);
  }
  if (count == 0) return kBadValue;
  options.jobs = static_cast<int>(count);
  return kContinue;
}

int set_repair(RunOptions& options, const char* value) {
  if (*value == '\0') return kBadValue;
  options.repair_dir = value;
  return kContinue;
}

int set_report(RunOptions& options, const char* value) {
  if (*value == '\0') return kBadValue;
  options.report_path = value;
  return kContinue;
}

int show_help(RunOptions&, const char*) {
  print_help();
  return 0;
}

int show_version(RunOptions&, const char*) {
  std::printf("%s\n", kVersionLine);
  return 0;
}

constexpr LongOption kLongOptions[] = {
    {"all", nullptr, set_all, "list every problem of a file after its verdict line"},
    {"json", nullptr, set_json, "JSON Lines on standard output instead of verdict lines"},
    {"status", nullptr, set_status,
     "exit status 2 for a warning, 3 for an error or unreadable file"},
    {"strict", nullptr, set_strict,
     "also report what the standard forbids and strict readers refuse"},
    {"facts", nullptr, set_facts,
     "also tell what each file holds: length, notes, channels, programs, tempo"},
    {"duplicates", nullptr, set_duplicates,
     "also tell the files with the same notes (every file is read)"},
    {"jobs", "N", set_jobs, "check up to N files at the same time (default: one per processor)"},
    {"repair", "DIR", set_repair, "write a mended copy of each file that can be mended below DIR"},
    {"archives", nullptr, set_archives,
     "also check the members of tar, zip and other archives, in place"},
    {"report", "FILE", set_report, "also write a page of charts and the files with a problem"},
    {"help", nullptr, show_help, "print this text and exit"},
    {"version", nullptr, show_version, "print the version line and exit"},
};

int invalid_option(Console& console, const char* option) {
  console.print_diagnostic("invalid option " + shown_text(option) + "\n");
  print_usage();
  return 1;
}

// The long option argv[*next - 1], "--" included; a value taken from the
// next argument moves *next past it.
int parse_long_option(int argc, char** argv, RunOptions& options, Console& console, int* next) {
  const char* option = argv[*next - 1];
  const char* name = option + 2;
  const char* equals = std::strchr(name, '=');
  const size_t length = equals != nullptr ? static_cast<size_t>(equals - name) : std::strlen(name);
  for (const LongOption& row : kLongOptions) {
    if (std::strlen(row.name) != length || std::strncmp(name, row.name, length) != 0) continue;
    if (row.value_name == nullptr)
      return equals == nullptr ? row.apply(options, nullptr) : invalid_option(console, option);
    std::string written = option;
    const char* value = equals != nullptr ? equals + 1 : nullptr;
    bool option_as_value = false;
    if (value == nullptr && *next < argc) {
      value = argv[(*next)++];
      written = written + " " + value;
      // "--repair --all" is a forgotten value, not a directory named
      // "--all"; a value of that form can still follow "=".
      option_as_value = value[0] == '-';
    }
    const int status = value != nullptr && !option_as_value ? row.apply(options, value) : kBadValue;
    return status == kBadValue ? invalid_option(console, written.c_str()) : status;
  }
  return invalid_option(console, option);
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

// The usage text leaves out -update and "--"; the help names them.
void print_help() {
  print_usage();
  std::printf("-update\t\twith -f, read again every file whose stored verdict has a message\n");
  std::printf("long options:\n");
  for (const LongOption& row : kLongOptions) {
    std::string label = row.name;
    if (row.value_name != nullptr) label = label + " " + row.value_name;
    if (label.size() >= 10) label += ' ';  // a label as wide as the column
    std::printf("  --%-10s%s\n", label.c_str(), row.help);
  }
  std::printf("  --%-10s%s\n", "", "end the options: every argument after it is a file");
}

int parse_options(int argc, char** argv, RunOptions& options, Console& console, int* first_file) {
  int i = 1;
  while (i < argc && argv[i][0] == '-') {
    const char* option = argv[i];
    if (std::strcmp(option, "--") == 0) {
      ++i;
      break;
    }
    if (starts_with(option, "--")) {
      ++i;
      const int status = parse_long_option(argc, argv, options, console, &i);
      if (status != kContinue) return status;
      continue;
    }
    if (starts_with(option, "-h")) {
      print_usage();
      return 1;
    }
    ++i;
    if (starts_with(option, "-q")) {
      options.quick = true;
    } else if (starts_with(option, "-u")) {
      options.update = true;
    } else if (starts_with(option, "-n")) {
      if (i < argc && argv[i][0] >= '0' && argv[i][0] <= '9') {
        options.newer_days = leading_number(argv[i++]);
      } else {
        options.newer_days = kDefaultNewerDays;
      }
    } else if (std::strcmp(option, "-f") == 0) {
      // Stored callers may rely on an "-f" without a name being passed
      // over; the user at least learns that no index is used.
      if (i < argc && argv[i][0] != '-') {
        options.index_name = argv[i++];
      } else {
        console.print_diagnostic(kNoIndexNamed);
      }
    } else if (starts_with(option, "-v")) {
      console.print_diagnostic(std::string(kVersionLine) + "\n");
      if (i >= argc) return 0;
    } else {
      return invalid_option(console, option);
    }
  }
  *first_file = i;
  return kContinue;
}

}  // namespace korvex
