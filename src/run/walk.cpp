#include "run/walk.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/dirchain.h"
#include "platform/dirsearch.h"
#include "platform/openreport.h"
#include "platform/wildcard.h"
#include "report/shown_text.h"
#include "run/archive_walk.h"
#include "run/check_pipeline.h"
#include "run/run.h"

namespace korvex {

namespace {

constexpr const char* kAllFiles = "*.*";

// A directory that is not there (any more), or is no directory, holds
// nothing to check and is passed over in silence; one that is there but
// cannot be read is reported, and counted, as a file that cannot be opened.
bool is_gone(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

// A directory as reports name it: without its closing "/", "." for none.
std::string directory_name(const std::string& directory) {
  std::string name = directory;
  if (name.size() > 1 && name.back() == '/') name.pop_back();
  return name.empty() ? "." : name;
}

// One argument's walk. The recursion of the directory search is kept as a
// stack of levels rather than of calls, so that a tree of any depth takes
// no more than a few bytes of memory per level. Each level stands for one
// nested search: the directory `path` holds, searched for `pattern`, with
// the subdirectories still to enter below it.
class Walk {
 public:
  Walk(const Run& run, const char* argument, CheckPipeline& checks, bool named)
      : run_(run), argument_(argument), checks_(checks), named_(named) {}

  // 1 when the walk finished, 0 when it was stopped.
  int run();

 private:
  struct Level {
    std::vector<std::string> subdirectories;  // still to enter, the next one last
    size_t path_length;                       // of the directory's part of path_
    std::string pattern;
    bool wild;  // the directory's part of path_ holds a wildcard character
  };

  bool walk_directory(const std::string& pattern, bool wild);
  bool enter_next_subdirectory();
  void leave_level();
  void report_unreadable_directory(const std::string& directory, int error);
  void report_no_match(int root_error);
  bool is_copy_directory();

  const Run& run_;
  std::string argument_;
  CheckPipeline& checks_;
  const bool named_;
  // A file matched the pattern, or a directory that might hold one could not
  // be read: the walk did not pass in silence.
  bool told_ = false;
  std::string path_;  // the directory being searched, ending in "/", or ""
  DirectoryChain chain_;
  std::vector<Level> levels_;
  FileSelection selection_;
};

// A directory is named by a trailing "/", or by a name without wildcards
// that is an existing directory. Only an argument typed by the user may be a
// symbolic link to one; the walk's own nested searches never follow links.
int Walk::run() {
  if (argument_.empty()) {
    // An empty name names nothing, as the system says of it.
    if (named_) checks_.unreadable("", ENOENT);
    return 1;
  }
  checks_.progress(argument_.c_str());
  if (checks_.poll()) return 0;
  const int16_t newer_days = run_.options.newer_days;
  selection_.index_file = run_.index.index_file();
  selection_.filter = newer_days > 0;
  selection_.cutoff = selection_.filter ? cutoff_date(today(), newer_days) : 0;

  path_ = argument_.substr(0, last_component(argument_));
  std::string pattern = argument_.substr(last_component(argument_));
  if (argument_.back() == '/' || (!has_wildcards(argument_) && is_directory(argument_, true))) {
    path_ = argument_;
    if (path_.back() != '/') path_ += '/';
    pattern = kAllFiles;
  } else if (named_ && !has_wildcards(argument_) && is_special_file(argument_)) {
    // No search lists a FIFO or a device, but one named is no file to check
    // and must not pass for a clean one: it is told where its verdict would
    // stand, before the same name is searched in the subdirectories.
    told_ = true;
    checks_.unreadable(argument_.c_str(), kNotRegularFile);
  }
  const int error = chain_.open_root(path_);
  if (error != 0) {
    report_unreadable_directory(path_, error);
    report_no_match(error);
    return 1;
  }
  // Copies written while it is walked would be judged or not by how far
  // the jobs have come: the copy directory is left out as a whole.
  if (run_.repair.holds(chain_.fd())) {
    checks_.notice((shown_text(argument_) + ": in the repair directory, not checked\n").c_str());
    return 1;
  }
  if (!walk_directory(pattern, has_wildcards(path_))) return 0;
  while (!levels_.empty()) {
    if (levels_.back().subdirectories.empty()) {
      leave_level();
    } else if (!enter_next_subdirectory()) {
      return 0;
    }
  }
  report_no_match(0);
  return 1;
}

// The files of the deepest level's directory that match `pattern`, then a
// new level for its subdirectories. False when the walk is stopped. Only
// the names are listed here: the pipeline takes each file's status, at
// once for a named argument until the walk has met a file, since only then
// may it pass in silence.
bool Walk::walk_directory(const std::string& pattern, bool wild) {
  LevelListing listing = list_level(chain_.fd(), pattern);
  if (!listing.files.empty()) checks_.directory(path_, chain_.fd(), selection_);
  for (std::string& name : listing.files) {
    if (checks_.poll()) return false;
    if (run_.options.archives) {
      const ArchiveWalk walked = walk_archive(chain_.fd(), name, path_ + name, selection_,
                                              run_.options.repair_dir != nullptr, checks_);
      if (walked == ArchiveWalk::stopped) return false;
      if (walked == ArchiveWalk::walked) {
        told_ = true;
        continue;
      }
    }
    if (checks_.file(std::move(name), named_ && !told_)) told_ = true;
  }
  report_unreadable_directory(path_, listing.error);
  std::reverse(listing.subdirectories.begin(), listing.subdirectories.end());
  levels_.push_back(Level{std::move(listing.subdirectories), path_.size(), pattern, wild});
  return true;
}

// The nested search of the deepest level's next subdirectory for the
// level's pattern. A pattern without wildcards that names a directory there
// makes that directory the one searched, for every file. False when the
// walk is stopped.
bool Walk::enter_next_subdirectory() {
  Level& parent = levels_.back();
  const std::string name = std::move(parent.subdirectories.back());
  parent.subdirectories.pop_back();
  const std::string pattern = parent.pattern;
  const bool wild = parent.wild || has_wildcards(name);
  path_.resize(parent.path_length);
  checks_.progress((path_ + name + "/" + pattern).c_str());
  if (checks_.poll()) return false;

  int error = chain_.push(name);
  if (error != 0) {
    report_unreadable_directory(path_ + name, error);
    return true;
  }
  if (is_copy_directory()) return true;
  path_ += name + "/";
  if (wild || has_wildcards(pattern) || !is_subdirectory(chain_.fd(), pattern)) {
    return walk_directory(pattern, wild);
  }
  levels_.push_back(Level{{}, path_.size(), pattern, wild});
  error = chain_.push(pattern);
  if (error != 0) {
    report_unreadable_directory(path_ + pattern, error);
    return true;
  }
  if (is_copy_directory()) return true;
  path_ += pattern + "/";
  return walk_directory(kAllFiles, wild);
}

void Walk::report_unreadable_directory(const std::string& directory, int error) {
  if (error == 0 || is_gone(error)) return;
  told_ = true;
  checks_.unreadable(directory_name(directory).c_str(), error);
}

// A walk that found nothing is a failure where it could pass for a clean
// run: a name that is not there (a typing mistake, a dangling link) is
// reported, and counted, as a file that cannot be opened; a pattern whose
// directory is not there as that directory; a pattern that matched no file
// in a directory that is there only in a notice, since the pattern may
// simply match nothing today. `root_error` is the errno of opening the
// starting directory, or 0.
void Walk::report_no_match(int root_error) {
  if (!named_ || told_) return;
  if (!has_wildcards(argument_)) {
    const int error = existence_error(argument_);
    if (error != 0) checks_.unreadable(argument_.c_str(), error);
  } else if (root_error == 0) {
    checks_.notice((shown_text(argument_) + ": no file matches\n").c_str());
  } else {
    checks_.unreadable(directory_name(path_).c_str(), root_error);
  }
}

// The directory --repair writes to is no part of the collection: just
// entered, it is left again at once. False for any other.
bool Walk::is_copy_directory() {
  if (!run_.repair.is_copy_directory(chain_.fd())) return false;
  chain_.pop();
  return true;
}

// Back to the parent level; a parent that is gone meanwhile has no more
// subdirectories to enter.
void Walk::leave_level() {
  levels_.pop_back();
  if (!chain_.pop() && !levels_.empty()) levels_.back().subdirectories.clear();
}

}  // namespace

int walk_files(const Run& run, const char* argument, CheckPipeline& checks, bool named) {
  return argument == nullptr ? 1 : Walk(run, argument, checks, named).run();
}

size_t last_component(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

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
  // A count reaching before 1980 packs as the lowest date, which every file
  // has at least: the cutoff then leaves no file out.
  return pack_dos_date(date);
}

}  // namespace korvex
