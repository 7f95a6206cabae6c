#include "platform/dirsearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/dosdate.h"
#include "platform/wildcard.h"

namespace korvex {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// An entry whose status could not be taken: a plain-file search reports
// it unless it vanished; a subdirectory search has nothing to report.
std::optional<DirEntry> unexamined(const char* name, int error, SearchSelection selection) {
  if (selection == SearchSelection::subdirectories || error == ENOENT) return {};
  return DirEntry{name, false, 0, 0, 0, 0, error};
}

// Whether an entry of the type the directory records may be selected; the
// type spares a status call where it decides alone: every entry that cannot
// be selected, and every real subdirectory (the walk enters them whatever
// their date).
bool may_select(const dirent& found, SearchSelection selection) {
  const bool typed = found.d_type != DT_UNKNOWN;
  if (selection == SearchSelection::subdirectories) {
    return found.d_name[0] != '.' && (!typed || found.d_type == DT_DIR);
  }
  return !typed || found.d_type == DT_REG || found.d_type == DT_LNK;
}

// A plain-file search looks through a symbolic link at its target.
std::optional<DirEntry> examine(int dir_fd, const char* name) {
  struct stat status;
  if (fstatat(dir_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return unexamined(name, errno, SearchSelection::plain_files);
  }
  if (S_ISLNK(status.st_mode) && fstatat(dir_fd, name, &status, 0) != 0) {
    // A link that leads nowhere is no file; one whose target may not be
    // looked at is.
    return errno == ENOENT ? std::nullopt : unexamined(name, errno, SearchSelection::plain_files);
  }
  if (!S_ISREG(status.st_mode)) return {};
  return DirEntry{name,          false,         dos_date_of(status.st_mtime),
                  status.st_dev, status.st_ino, status.st_size};
}

// A subdirectory search never follows a link.
std::optional<DirEntry> select_entry(int dir_fd, const dirent& found, SearchSelection selection) {
  const char* name = found.d_name;
  if (selection == SearchSelection::plain_files) return examine(dir_fd, name);
  if (found.d_type == DT_DIR) return DirEntry{name, true, 0, 0, 0, 0};
  struct stat status;
  if (fstatat(dir_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode)) {
    return {};
  }
  return DirEntry{name, true, 0, 0, 0, 0};
}

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

namespace {

// Every entry of the open directory, handed to `take` in the order the
// system gives them.
template <typename Take>
void list_directory(int directory, int& error, Take take) {
  // A listing of its own, so that the directory's descriptor keeps no
  // reading position and stays open when the listing is closed.
  const int listing = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DirHandle dir(listing < 0 ? nullptr : fdopendir(listing));
  if (!dir) {
    error = errno;
    if (listing >= 0) close(listing);
    return;
  }
  error = 0;
  for (;;) {
    errno = 0;
    const dirent* found = readdir(dir.get());
    if (found == nullptr) {
      error = errno;
      break;
    }
    if (!is_dot_or_dot_dot(found->d_name)) take(dirfd(dir.get()), *found);
  }
}

bool selects(const dirent& found, const std::string& pattern, SearchSelection selection) {
  return wildcard_match(pattern, found.d_name) && may_select(found, selection);
}

}  // namespace

std::vector<DirEntry> search_directory(int directory, const std::string& pattern,
                                       SearchSelection selection, int& error) {
  std::vector<DirEntry> entries;
  list_directory(directory, error, [&](int fd, const dirent& found) {
    if (!selects(found, pattern, selection)) return;
    if (auto entry = select_entry(fd, found, selection)) entries.push_back(std::move(*entry));
  });
  // std::string compares its characters as unsigned char: byte order.
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

LevelListing list_level(int directory, const std::string& pattern) {
  static const std::string kAllNames = "*.*";
  LevelListing level;
  list_directory(directory, level.error, [&](int fd, const dirent& found) {
    if (selects(found, pattern, SearchSelection::plain_files))
      level.files.emplace_back(found.d_name);
    if (selects(found, kAllNames, SearchSelection::subdirectories) &&
        select_entry(fd, found, SearchSelection::subdirectories)) {
      level.subdirectories.emplace_back(found.d_name);
    }
  });
  std::sort(level.files.begin(), level.files.end());
  if (level.error != 0) level.subdirectories.clear();
  std::sort(level.subdirectories.begin(), level.subdirectories.end());
  return level;
}

std::optional<DirEntry> examine_file(int directory, const std::string& name) {
  return examine(directory, name.c_str());
}

bool is_subdirectory(int directory, const std::string& name) {
  struct stat status;
  return fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(status.st_mode);
}

int existence_error(const std::string& path) {
  struct stat status;
  return fstatat(AT_FDCWD, path.c_str(), &status, 0) == 0 ? 0 : errno;
}

bool is_special_file(const std::string& path) {
  struct stat status;
  return fstatat(AT_FDCWD, path.c_str(), &status, 0) == 0 && !S_ISREG(status.st_mode) &&
         !S_ISDIR(status.st_mode);
}

bool is_directory(const std::string& path, bool follow_links) {
  struct stat status;
  int flags = follow_links ? 0 : AT_SYMLINK_NOFOLLOW;
  return !path.empty() && fstatat(AT_FDCWD, path.c_str(), &status, flags) == 0 &&
         S_ISDIR(status.st_mode);
}

}  // namespace korvex
