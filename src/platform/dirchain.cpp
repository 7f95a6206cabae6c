#include "platform/dirchain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace korvex {

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// -1 with errno set when the open failed.
int open_subdirectory(int parent, const char* name) {
  return openat(parent, name, kDirectoryFlags | O_NOFOLLOW);
}

}  // namespace

DirectoryChain::~DirectoryChain() {
  for (const Level& level : levels_) {
    if (level.fd >= 0) close(level.fd);
  }
}

int DirectoryChain::open_root(const std::string& path) {
  const int fd = openat(AT_FDCWD, path.empty() ? "." : path.c_str(), kDirectoryFlags);
  if (fd < 0) return errno;
  levels_.push_back(Level{path, fd});
  return 0;
}

int DirectoryChain::push(const std::string& name) {
  const int fd = open_subdirectory(this->fd(), name.c_str());
  if (fd < 0) return errno;
  levels_.push_back(Level{name, fd});
  // The starting level is never given up: it may have been reached through
  // a link, which ".." would not lead back through.
  if (levels_.size() > kOpenLevels + 1)
    give_up_descriptor(levels_[levels_.size() - kOpenLevels - 1]);
  return 0;
}

bool DirectoryChain::pop() {
  Level child = levels_.back();
  levels_.pop_back();
  bool parent_open = true;
  if (!levels_.empty() && levels_.back().fd < 0) {
    levels_.back().fd = reopen(levels_.size() - 1, child.fd);
    parent_open = levels_.back().fd >= 0;
  }
  if (child.fd >= 0) close(child.fd);
  return parent_open;
}

void DirectoryChain::give_up_descriptor(Level& level) {
  if (level.fd < 0) return;
  struct stat status;
  if (fstat(level.fd, &status) == 0) {
    level.device = status.st_dev;
    level.inode = status.st_ino;
    close(level.fd);
    level.fd = -1;
  }
  // A level whose identity cannot be taken keeps its descriptor.
}

bool DirectoryChain::is_same_directory(int fd, const Level& level) const {
  struct stat status;
  return fstat(fd, &status) == 0 && status.st_dev == level.device && status.st_ino == level.inode;
}

// The level at `index` opened again: through ".." of its child when the
// child is open, else by its names from the nearest open level above it.
int DirectoryChain::reopen(size_t index, int child_fd) {
  if (child_fd >= 0) {
    const int fd = openat(child_fd, "..", kDirectoryFlags);
    if (fd >= 0 && is_same_directory(fd, levels_[index])) return fd;
    if (fd >= 0) close(fd);
  }
  size_t open = index;
  while (levels_[open].fd < 0) --open;  // the starting level is always open
  int fd = levels_[open].fd;
  for (size_t i = open + 1; i <= index && fd >= 0; ++i) {
    const int next = open_subdirectory(fd, levels_[i].name.c_str());
    if (fd != levels_[open].fd) close(fd);
    fd = next;
  }
  if (fd >= 0 && !is_same_directory(fd, levels_[index])) {
    close(fd);
    fd = -1;
  }
  return fd;
}

}  // namespace korvex
