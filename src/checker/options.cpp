#include "checker/options.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "checker/run_settings.h"

namespace korvex {

namespace {

constexpr int kContinue = -1;
constexpr int16_t kDefaultNewerDays = 7;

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

// A count of jobs: decimal digits only, at least 1; a count beyond the range
// of int is taken as the largest.
bool take_jobs(const char* text) {
  if (*text == '\0') return false;
  long long value = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
    value = std::min<long long>(value * 10 + (*text - '0'), INT_MAX);
  }
  if (value == 0) return false;
  jobs_option = static_cast<int>(value);
  return true;
}

// Options of the GNU form, matched whole: "--name value" or "--name=value".
struct LongOption {
  const char* name;
  bool (*take)(const char* value);  // false for a bad value
};

constexpr LongOption kLongOptions[] = {
    {"--jobs", take_jobs},
};

const LongOption* find_long_option(const char* argument, const char** value) {
  for (const LongOption& option : kLongOptions) {
    const size_t length = std::strlen(option.name);
    if (std::strncmp(argument, option.name, length) != 0) continue;
    if (argument[length] == '\0') {
      *value = nullptr;
      return &option;
    }
    if (argument[length] == '=') {
      *value = argument + length + 1;
      return &option;
    }
  }
  return nullptr;
}

int invalid_option(const std::string& text) {
  std::fprintf(stderr, "invalid option %s\n", text.c_str());
  print_usage();
  return 1;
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

int parse_options(int argc, char** argv, int* first_file) {
  int i = 1;
  while (i < argc && argv[i][0] == '-') {
    const char* option = argv[i];
    if (starts_with(option, "-h")) {
      print_usage();
      return 1;
    }
    ++i;
    if (std::strcmp(option, "--") == 0) break;
    if (option[1] == '-') {
      const char* value = nullptr;
      const LongOption* long_option = find_long_option(option, &value);
      if (long_option == nullptr) return invalid_option(option);
      std::string written = option;
      if (value == nullptr && i < argc) {
        value = argv[i++];
        written = written + " " + value;
      }
      if (value == nullptr || !long_option->take(value)) return invalid_option(written);
    } else if (starts_with(option, "-q")) {
      quick_option = true;
    } else if (starts_with(option, "-u")) {
      update_option = true;
    } else if (starts_with(option, "-n")) {
      if (i < argc && argv[i][0] >= '0' && argv[i][0] <= '9') {
        newer_days = leading_number(argv[i++]);
      } else {
        newer_days = kDefaultNewerDays;
      }
    } else if (std::strcmp(option, "-f") == 0) {
      if (i < argc && argv[i][0] != '-') index_name = argv[i++];
    } else if (starts_with(option, "-v")) {
      std::fprintf(stderr, "%s\n", kVersionLine);
      if (i >= argc) return 0;
    } else {
      return invalid_option(option);
    }
  }
  *first_file = i;
  return kContinue;
}

}  // namespace korvex
