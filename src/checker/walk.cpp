/*
 * Walks the files an argument names and hands each one to the check pipeline. An argument is split
 * into a directory and a name pattern; the directory's matching files are checked first, then the
 * same pattern is carried into each subdirectory. A result of 0 means that poll() asked to stop,
 * and it ends every level of the walk.
 */
#include "checker/walk.h"

#include <string>

#include "checker/check_pipeline.h"
#include "checker/platform/dirsearch.h"
#include "checker/platform/wildcard.h"
#include "checker/run_settings.h"

namespace korvex {

namespace {

constexpr const char* kAllFiles = "*.*";

// A directory is named by a trailing "/", or by a name without wildcards
// that is an existing directory. Only an argument typed by the user may be a
// symbolic link to one; the walk's own nested arguments never follow links.
bool names_directory(const std::string& path, bool typed_by_user) {
  if (!path.empty() && path.back() == '/') return true;
  return !has_wildcards(path) && is_directory(path, typed_by_user);
}

int walk(const std::string& argument, bool typed_by_user, CheckPipeline& checks) {
  if (argument.empty()) return 1;
  checks.progress(argument.c_str());
  if (checks.poll()) return 0;

  std::string directory = argument.substr(0, last_component(argument));
  std::string pattern = argument.substr(last_component(argument));
  if (names_directory(argument, typed_by_user)) {
    directory = argument;
    if (directory.back() != '/') directory += '/';
    pattern = kAllFiles;
  }
  const bool filter = newer_days > 0;
  const uint16_t cutoff = filter ? cutoff_date(today(), newer_days) : 0;

  for (const DirEntry& entry : search_directory(directory, pattern, SearchSelection::plain_files)) {
    if (checks.poll()) return 0;
    if (filter && entry.date < cutoff) continue;
    checks.check((directory + entry.name).c_str(), entry.size);
  }
  for (const DirEntry& entry :
       search_directory(directory, kAllFiles, SearchSelection::subdirectories)) {
    // Skips "." and "..", which would make the walk endless, and hidden directories with them.
    if (entry.name[0] == '.') continue;
    if (walk(directory + entry.name + "/" + pattern, false, checks) == 0) return 0;
  }
  return 1;
}

}  // namespace

int walk_files(const char* argument, CheckPipeline& checks) {
  return argument == nullptr ? 1 : walk(argument, true, checks);
}

// The offset just past the last "/": 2 for "a/b.mid", 0 without a slash, the full length when the
// path ends in one.
size_t last_component(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// Each month counts as 30 days. One day back from 1 January 2024 is 30 December 2023, packed as 43
// * 512 + 12 * 32 + 30 = 22430; packed dates compare in calendar order.
uint16_t cutoff_date(CalendarDate date, int16_t days) {
  for (int16_t i = 0; i < days; ++i) {
    if (date.day > 1) {
      --date.day;
      continue;
    }
    date.day = 30;
    if (--date.month == 0) {
      date.month = 12;
      --date.year;
    }
  }
  return static_cast<uint16_t>((date.year - 1980) * 512 + date.month * 32 + date.day);
}

}  // namespace korvex
