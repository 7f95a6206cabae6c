// Directory trees deeper than one path can name, made and removed one
// directory at a time relative to the one above it, with few descriptors
// open at once.
#ifndef KORVEX_TESTS_SUPPORT_DEEP_TREE_H
#define KORVEX_TESTS_SUPPORT_DEEP_TREE_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace test_support {

inline bool write_file_at(int directory, const std::string& name, const std::string& content) {
  const int fd = openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written =
      write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  return close(fd) == 0 && written;
}

// Makes `levels` directories named `name`, each inside the one before,
// below the existing directory `base`, and calls `in_level(fd, level)` in
// each, level 1 the outermost. False when a directory could not be made.
inline bool make_chain(const std::string& base, const std::string& name, int levels,
                       const std::function<void(int fd, int level)>& in_level) {
  int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 1; level <= levels && fd >= 0; ++level) {
    const int next = mkdirat(fd, name.c_str(), 0755) == 0
                         ? openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                         : -1;
    close(fd);
    fd = next;
    if (fd >= 0 && in_level) in_level(fd, level);
  }
  if (fd < 0) return false;
  close(fd);
  return true;
}

// The first subdirectory of `fd` (never a link), after every other entry
// in it has been removed; "" when it has none.
inline std::string empty_all_but_one_subdirectory(int fd) {
  const int listing = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
  if (dir == nullptr) return "";
  std::vector<std::string> files;
  std::string subdirectory;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status;
    const bool is_dir =
        fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
    if (!is_dir) {
      files.push_back(name);
    } else if (subdirectory.empty()) {
      subdirectory = name;
    }
  }
  closedir(dir);
  for (const std::string& name : files) unlinkat(fd, name.c_str(), 0);
  return subdirectory;
}

// Removes `path` and everything below it, whatever its depth. Directories
// are made searchable first, so that one a test locked is removed too.
inline void remove_tree(const std::string& path) {
  chmod(path.c_str(), 0700);
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::vector<std::string> names;  // from `path` down to the directory of fd
  while (fd >= 0) {
    const std::string next = empty_all_but_one_subdirectory(fd);
    if (!next.empty()) {
      fchmodat(fd, next.c_str(), 0700, 0);
      const int child = openat(fd, next.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) {
        close(fd);
        fd = child;
        names.push_back(next);
        continue;
      }
      if (unlinkat(fd, next.c_str(), AT_REMOVEDIR) == 0) continue;
      break;  // can be neither entered nor removed: left as it is
    }
    if (names.empty()) break;
    const int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = parent;
    if (fd >= 0) unlinkat(fd, names.back().c_str(), AT_REMOVEDIR);
    names.pop_back();
  }
  if (fd >= 0) close(fd);
  rmdir(path.c_str());
}

}  // namespace test_support

#endif  // KORVEX_TESTS_SUPPORT_DEEP_TREE_H
