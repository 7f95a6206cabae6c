// iofloor: the least any checker that reads every byte must do. It walks the
// trees as korvex does (in each directory its files in byte order of their
// names, then each subdirectory in byte order, recursively; names beginning
// with "." skipped; symbolic links to files read, to directories not
// followed), opens each file, reads it to the end with reads of a fixed
// size, and closes it. Nothing else: no parsing, no output per file.
//
//   iofloor [-b BYTES] DIR...
//
// Prints "FILES BYTES" on standard output. BYTES of a read defaults to 65536.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kDefaultRead = 65536;

struct Totals {
  long files = 0;
  long long bytes = 0;
};

struct Listing {
  std::vector<std::string> files;
  std::vector<std::string> directories;
};

// The type of an entry from the directory itself where the file system
// tells it, and from its status otherwise.
bool classify(int dir_fd, const dirent* entry, bool& is_file, bool& is_directory) {
  unsigned char type = entry->d_type;
  if (type == DT_UNKNOWN || type == DT_LNK) {
    struct stat status;
    if (fstatat(dir_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISLNK(status.st_mode)) {
      is_directory = false;
      is_file = fstatat(dir_fd, entry->d_name, &status, 0) == 0 && S_ISREG(status.st_mode);
      return true;
    }
    type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN;
  }
  is_file = type == DT_REG;
  is_directory = type == DT_DIR;
  return true;
}

Listing list_directory(const std::string& path) {
  Listing listing;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return listing;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    bool is_file = false;
    bool is_directory = false;
    if (!classify(dirfd(dir), entry, is_file, is_directory)) continue;
    if (is_file) listing.files.emplace_back(entry->d_name);
    if (is_directory) listing.directories.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(listing.files.begin(), listing.files.end());
  std::sort(listing.directories.begin(), listing.directories.end());
  return listing;
}

void read_file(const std::string& path, std::vector<char>& buffer, Totals& totals) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ssize_t got;
  while ((got = read(fd, buffer.data(), buffer.size())) > 0) totals.bytes += got;
  close(fd);
  ++totals.files;
}

void walk(const std::string& directory, std::vector<char>& buffer, Totals& totals) {
  const Listing listing = list_directory(directory);
  for (const std::string& name : listing.files) read_file(directory + name, buffer, totals);
  for (const std::string& name : listing.directories) walk(directory + name + "/", buffer, totals);
}

}  // namespace

int main(int argc, char** argv) {
  size_t read_size = kDefaultRead;
  int i = 1;
  if (i + 1 < argc && std::strcmp(argv[i], "-b") == 0) {
    read_size = std::strtoul(argv[i + 1], nullptr, 10);
    i += 2;
  }
  if (i >= argc || read_size == 0) {
    std::fprintf(stderr, "usage: iofloor [-b BYTES] DIR...\n");
    return 2;
  }
  std::vector<char> buffer(read_size);
  Totals totals;
  for (; i < argc; ++i) {
    std::string directory = argv[i];
    if (directory.back() != '/') directory += '/';
    walk(directory, buffer, totals);
  }
  std::printf("%ld %lld\n", totals.files, totals.bytes);
  return 0;
}
