// Directory search for the walk, in place of the DOS find-first/find-next
// pair. One call returns every matching entry of one open directory, sorted
// by the bytes of their names, so that a walk is the same on every run and
// every file system.
#ifndef KORVEX_PLATFORM_DIRSEARCH_H
#define KORVEX_PLATFORM_DIRSEARCH_H

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvex {

enum class SearchSelection {
  // Regular files and symbolic links to regular files. FIFOs, sockets and
  // devices are never returned: reading them could block or never end.
  plain_files,
  // Real directories only, never a symbolic link to one (so the walk cannot
  // run in a cycle) and never a hidden one (name beginning with ".").
  subdirectories,
};

// Entries of a subdirectory search may carry no date and size (0): nothing
// looks at them.
struct DirEntry {
  std::string name;
  bool is_directory;
  uint16_t date;  // modification day in local time, packed DOS date
  // The device and inode of the file the entry names, so that the walk
  // can pass over a file it must not check (the open index file).
  dev_t device;
  ino_t inode;
  int64_t size;  // file size
  // 0, or the errno of a status call that failed on a name that may be a
  // plain file (in a directory that may be listed but not searched, say):
  // such an entry has no date and size, and is reported rather than checked.
  int error = 0;
};

// Searches the open directory `directory` (a descriptor, which is left as it
// is); `pattern` is matched as wildcard_match describes. "." and ".." are
// never returned, nor an entry that vanished before its status was taken.
// `error` becomes 0, or the errno of a directory that could not be read:
// the entries read before the failure are still returned.
std::vector<DirEntry> search_directory(int directory, const std::string& pattern,
                                       SearchSelection selection, int& error);

// Both searches of one level of a walk from a single listing of the open
// directory, the plain-file search in two steps, so that its status calls
// can be made elsewhere (on another thread): the names that match `pattern`
// and may be plain files by the type the directory records, and the names
// a subdirectory search for "*.*" finds, each sorted by their bytes. After
// a failure to read the directory (`error`), only the file names read
// before it.
struct LevelListing {
  std::vector<std::string> files;
  std::vector<std::string> subdirectories;
  int error = 0;
};
LevelListing list_level(int directory, const std::string& pattern);
// What a plain-file search returns for one listed file name: nothing when
// it is no plain file (any more).
std::optional<DirEntry> examine_file(int directory, const std::string& name);

// Whether `name` in the open directory `directory` is a directory itself,
// never through a symbolic link.
bool is_subdirectory(int directory, const std::string& name);

// 0 when `path` names something that exists, through symbolic links;
// otherwise the errno of the status call (ENOENT for a dangling link).
int existence_error(const std::string& path);

// Whether `path` names, through symbolic links, something that is there
// but neither a regular file nor a directory: a FIFO, a socket, a device.
bool is_special_file(const std::string& path);

// Whether `path` names an existing directory ("." and ".." included). With
// `follow_links` false a symbolic link to a directory is not one.
bool is_directory(const std::string& path, bool follow_links);

}  // namespace korvex

#endif  // KORVEX_PLATFORM_DIRSEARCH_H
