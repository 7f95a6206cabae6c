#include "checker/options.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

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
    if (starts_with(option, "-q")) {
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
      std::fprintf(stderr, "invalid option %s\n", option);
      print_usage();
      return 1;
    }
  }
  *first_file = i;
  return kContinue;
}

}  // namespace korvex
