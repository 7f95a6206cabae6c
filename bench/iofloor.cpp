// iofloor: the least any checker that reads every byte must do. It walks the
// trees as korvex does (in each directory its files in byte order of their
// names, then each subdirectory in byte order, recursively; names beginning
// with "." skipped; symbolic links to files read, to directories not
// followed), opens each file, reads it to the end with reads of a fixed
// size, and closes it. Nothing else: no parsing, no output per file.
//
//   iofloor [-b BYTES] [-j THREADS] DIR...
//
// Prints "FILES BYTES" on standard output. BYTES of a read defaults to 65536.
// With THREADS above 1 the walk lists every file first, then that many
// threads share the files out, each taking the next one not yet read.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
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

void list_files(const std::string& directory, std::vector<std::string>& paths) {
  const Listing listing = list_directory(directory);
  for (const std::string& name : listing.files) paths.push_back(directory + name);
  for (const std::string& name : listing.directories) list_files(directory + name + "/", paths);
}

Totals read_shared(const std::vector<std::string>& paths, size_t read_size, int threads) {
  std::atomic<size_t> next{0};
  std::vector<Totals> each(static_cast<size_t>(threads));
  std::vector<std::thread> readers;
  for (Totals& totals : each) {
    readers.emplace_back([&paths, &next, &totals, read_size] {
      std::vector<char> buffer(read_size);
      for (size_t k; (k = next.fetch_add(1)) < paths.size();) read_file(paths[k], buffer, totals);
    });
  }
  Totals sum;
  for (size_t t = 0; t < readers.size(); ++t) {
    readers[t].join();
    sum.files += each[t].files;
    sum.bytes += each[t].bytes;
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  size_t read_size = kDefaultRead;
  long threads = 1;
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    if (std::strcmp(argv[i], "-b") == 0) {
      read_size = std::strtoul(argv[i + 1], nullptr, 10);
    } else if (std::strcmp(argv[i], "-j") == 0) {
      threads = std::strtol(argv[i + 1], nullptr, 10);
    } else {
      break;
    }
  }
  if (i >= argc || read_size == 0 || threads < 1 || threads > 1024) {
    std::fprintf(stderr, "usage: iofloor [-b BYTES] [-j THREADS] DIR...\n");
    return 2;
  }
  std::vector<char> buffer(read_size);
  Totals totals;
  std::vector<std::string> paths;
  for (; i < argc; ++i) {
    std::string directory = argv[i];
    if (directory.back() != '/') directory += '/';
    if (threads == 1) {
      walk(directory, buffer, totals);
    } else {
      list_files(directory, paths);
    }
  }
  if (threads > 1) totals = read_shared(paths, read_size, static_cast<int>(threads));
  std::printf("%ld %lld\n", totals.files, totals.bytes);
  return 0;
}
