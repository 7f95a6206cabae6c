// The directories from a walk's starting point down to the one being
// walked, each opened relative to its parent, so that no path handed to the
// system grows with depth and a tree of any depth can be walked.
//
// Descriptors stay bounded: the starting directory and the deepest
// kOpenLevels levels keep theirs; a level above them gives its descriptor
// up and is opened again, from its child through "..", when the walk comes
// back to it. What is opened again must be the directory it was (device
// and inode); one that was moved or replaced meanwhile is opened by its
// names from the nearest level still open, and counts as gone when that
// fails too.
#ifndef KORVEX_PLATFORM_DIRCHAIN_H
#define KORVEX_PLATFORM_DIRCHAIN_H

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace korvex {

class DirectoryChain {
 public:
  static constexpr size_t kOpenLevels = 16;

  DirectoryChain() = default;
  ~DirectoryChain();
  DirectoryChain(const DirectoryChain&) = delete;
  DirectoryChain& operator=(const DirectoryChain&) = delete;

  // Starts the chain at `path` ("" for the current directory), following a
  // symbolic link: 0, or the errno of the failed open.
  int open_root(const std::string& path);
  // Opens `name`, a real subdirectory of the deepest level (never a link to
  // one), as the new deepest level: 0, or the errno of the failed open.
  int push(const std::string& name);
  // Leaves the deepest level. False when its parent could not be opened
  // again: the parent is gone, and fd() is -1 until it is left as well.
  bool pop();

  // The deepest level's descriptor, or -1.
  int fd() const { return levels_.empty() ? -1 : levels_.back().fd; }
  size_t depth() const { return levels_.size(); }

 private:
  struct Level {
    std::string name;  // as found in its parent
    int fd = -1;       // -1 while given up or gone
    dev_t device = 0;  // its identity, taken when the descriptor is given up
    ino_t inode = 0;
  };

  void give_up_descriptor(Level& level);
  bool is_same_directory(int fd, const Level& level) const;
  int reopen(size_t index, int child_fd);

  std::vector<Level> levels_;
};

}  // namespace korvex

#endif  // KORVEX_PLATFORM_DIRCHAIN_H
