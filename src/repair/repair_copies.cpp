#include "repair/repair_copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvex {

namespace {

constexpr mode_t kDirectoryMode = 0777;
constexpr mode_t kFileMode = 0666;

std::vector<std::string> split_names(const std::string& path) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    names.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return names;
}

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// `name` in `parent` as a directory, made when missing; never a symbolic link.
int open_subdirectory(int parent, const std::string& name) {
  if (mkdirat(parent, name.c_str(), kDirectoryMode) != 0 && errno != EEXIST) return -1;
  return openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool write_all(int fd, const char* bytes, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = write(fd, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// `length` bytes at `from` of the file open as `fd`; false when the file
// ends before them or cannot be read.
bool read_all(int fd, int64_t from, char* out, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = pread(fd, out + done, length - done, static_cast<off_t>(from) + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// What a copy is moved through: a few pages, whatever its size.
constexpr size_t kChunk = 64 * 1024;

// Streams `copy` into the file open as `fd`; false with errno set when
// it cannot be, EIO where the original could not be read.
bool write_copy_bytes(const CopyReader& copy, int fd) {
  std::vector<char> chunk(kChunk);
  for (int64_t at = 0; at < copy.size();) {
    const int64_t got = copy.read(at, chunk.data(), chunk.size());
    if (got <= 0) {
      errno = EIO;
      return false;
    }
    if (!write_all(fd, chunk.data(), static_cast<size_t>(got))) return false;
    at += got;
  }
  return true;
}

// Whether the file `name` in `directory` is a plain file holding exactly
// the bytes of `copy`.
bool holds_copy(int directory, const std::string& name, const CopyReader& copy) {
  const Descriptor file(
      openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status;
  if (file.get() < 0 || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size != copy.size()) {
    return false;
  }
  std::vector<char> mine(kChunk);
  std::vector<char> theirs(kChunk);
  for (int64_t at = 0; at < copy.size();) {
    const int64_t got = copy.read(at, mine.data(), mine.size());
    if (got <= 0 || !read_all(file.get(), at, theirs.data(), static_cast<size_t>(got)) ||
        std::memcmp(mine.data(), theirs.data(), static_cast<size_t>(got)) != 0) {
      return false;
    }
    at += got;
  }
  return true;
}

// Whether a hard link cannot be made on the copy's file system at all (a
// FAT stick, say), rather than for this name.
bool links_unsupported(int error) {
  return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::optional<std::vector<std::string>> copy_names(const std::string& path) {
  std::vector<std::string> names;
  for (const std::string& name : split_names(path)) {
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (names.empty()) return std::nullopt;
      names.pop_back();
      continue;
    }
    names.push_back(name);
  }
  if (names.empty()) return std::nullopt;
  return names;
}

RepairTarget::~RepairTarget() {
  if (fd_ >= 0) close(fd_);
}

int RepairTarget::open(const char* directory) {
  directory_ = directory;
  if (directory_.empty()) return ENOENT;
  if (directory_.back() != '/') directory_ += '/';
  // Its own names may be links: the user chose them.
  Descriptor at(directory_[0] == '/' ? ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                     : ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) return errno;
  for (const std::string& name : split_names(directory_)) {
    if (name.empty()) continue;
    if (mkdirat(at.get(), name.c_str(), kDirectoryMode) != 0 && errno != EEXIST) return errno;
    const int next = openat(at.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) return errno;
    at.reset(next);
  }
  struct stat status;
  if (fstat(at.get(), &status) != 0) return errno;
  device_ = status.st_dev;
  inode_ = status.st_ino;
  struct stat current;
  current_ = stat(".", &current) == 0 && current.st_dev == device_ && current.st_ino == inode_;
  fd_ = dup(at.get());
  return fd_ < 0 ? errno : 0;
}

bool RepairTarget::is_copy_directory(int fd) const {
  struct stat status;
  return fd_ >= 0 && fstat(fd, &status) == 0 && status.st_dev == device_ && status.st_ino == inode_;
}

bool RepairTarget::holds(int fd) const {
  if (fd_ < 0 || current_) return false;
  Descriptor at(fcntl(fd, F_DUPFD_CLOEXEC, 0));
  while (at.get() >= 0) {
    struct stat here;
    if (fstat(at.get(), &here) != 0) return false;
    if (here.st_dev == device_ && here.st_ino == inode_) return true;
    Descriptor parent(openat(at.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat above;
    if (parent.get() < 0 || fstat(parent.get(), &above) != 0) return false;
    if (above.st_dev == here.st_dev && above.st_ino == here.st_ino) return false;  // the root
    at.reset(parent.release());
  }
  return false;
}

void RepairTarget::refuse(RepairOutcome& repair, std::string why) {
  repair.state = RepairOutcome::State::refused;
  repair.reason = std::move(why);
  ++failures_;
}

void RepairTarget::write_copy(const std::string& path, int directory, const char* name_in_walk,
                              RepairOutcome& repair) {
  const std::optional<std::vector<std::string>> names = copy_names(path);
  if (!names) return refuse(repair, kLeadsOut);
  // The copy is made from the file as it was mended, or not at all.
  const Descriptor original(openat(directory, name_in_walk, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat original_status;
  if (original.get() < 0 || fstat(original.get(), &original_status) != 0) {
    return refuse(repair, failure("the file cannot be read again"));
  }
  if (!repair.original.unchanged(original_status)) {
    return refuse(repair, "the file changed after it was mended");
  }
  const int original_fd = original.get();
  const CopyReader copy(copy_pieces(repair.edits, repair.original.size),
                        [original_fd](int64_t from, char* out, size_t length) {
                          return read_all(original_fd, from, out, length);
                        });
  place_copy(*names, copy, repair);
}

void RepairTarget::write_copy_of_bytes(const std::string& path, const char* bytes, size_t size,
                                       RepairOutcome& repair) {
  const std::optional<std::vector<std::string>> names = copy_names(path);
  if (!names) return refuse(repair, kLeadsOut);
  const CopyReader copy(copy_pieces(repair.edits, static_cast<int64_t>(size)),
                        [bytes, size](int64_t from, char* out, size_t length) {
                          if (from < 0 || static_cast<uint64_t>(from) + length > size) return false;
                          std::memcpy(out, bytes + from, length);
                          return true;
                        });
  place_copy(*names, copy, repair);
}

void RepairTarget::place_copy(const std::vector<std::string>& names, const CopyReader& copy,
                              RepairOutcome& repair) {
  const auto refuse = [&](std::string why) { RepairTarget::refuse(repair, std::move(why)); };
  Descriptor at(dup(fd_));
  std::string copy_path = directory_;
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    at.reset(open_subdirectory(at.get(), names[i]));
    if (at.get() < 0) return refuse(failure(("cannot make " + copy_path + names[i]).c_str()));
    copy_path += names[i] + "/";
  }
  const std::string& name = names.back();
  copy_path += name;
  struct stat status;
  const bool present = fstatat(at.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  if (present && repair.original.is(status)) {
    return refuse("its copy would replace the file itself");
  }
  const auto written = [&] {
    repair.state = RepairOutcome::State::written;
    repair.copy_path = copy_path;
  };
  const auto taken = [&] {
    if (holds_copy(at.get(), name, copy)) return written();
    refuse(copy_path + " exists");
  };
  if (present) return taken();

  // A name of its own, hidden so that no walk takes it for a file of the
  // collection, and never one another run is writing.
  std::string temporary;
  Descriptor file(-1);
  for (int tries = 0; file.get() < 0 && tries < 100; ++tries) {
    temporary =
        "." + name + ".korvex-" + std::to_string(getpid()) + "-" + std::to_string(temporaries_++);
    file.reset(openat(at.get(), temporary.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (file.get() < 0 && errno != EEXIST) break;
  }
  if (file.get() < 0) return refuse(failure(("cannot write " + copy_path).c_str()));
  // The copy appears whole or not at all: it is linked to its name only
  // once written, and only where no file has that name. It is not synced,
  // which would cost more than the mending itself.
  bool placed = write_copy_bytes(copy, file.get());
  if (placed && linkat(at.get(), temporary.c_str(), at.get(), name.c_str(), 0) != 0) {
    placed = false;
    if (links_unsupported(errno) &&
        fstatat(at.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
      placed = renameat(at.get(), temporary.c_str(), at.get(), name.c_str()) == 0;
    } else if (errno == EEXIST) {
      unlinkat(at.get(), temporary.c_str(), 0);
      return taken();  // written meanwhile, by another run
    }
  }
  if (!placed) {
    const std::string why = failure(("cannot write " + copy_path).c_str());
    unlinkat(at.get(), temporary.c_str(), 0);
    return refuse(why);
  }
  unlinkat(at.get(), temporary.c_str(), 0);  // linked: the name stays; renamed: gone already
  written();
}

}  // namespace korvex
