/*
 * Turns a file's path into a place below the copy directory and writes the mended copy there.
 * RepairTarget::open has to succeed before write_copy is called: it sets the descriptor the
 * descent starts from, the prefix of the copy's path and the identity that is_copy_directory
 * compares. write_copy reduces the path with copy_names, opens each subdirectory relative to the
 * one above, fills a temporary file and renames it. The result goes into the caller's
 * RepairOutcome, whose copy bytes are dropped whether it ends written or refused.
 */
#include "checker/repair_copies.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvex {

RepairTarget repair_target;

namespace {

constexpr mode_t kDirectoryMode = 0777;
constexpr mode_t kFileMode = 0666;

// Empty names are kept, so "/a//b/" gives "", "a", "", "b", "". Both callers skip them.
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

 private:
  int fd_;
};

// `name` in `parent` as a directory, made when missing; never a symbolic link.
int open_subdirectory(int parent, const std::string& name) {
  // EEXIST is also what a plain file or a link of that name gives; the flags of the open below
  // then turn both down.
  if (mkdirat(parent, name.c_str(), kDirectoryMode) != 0 && errno != EEXIST) return -1;
  return openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // A signal that interrupts the write before any byte is written is no failure. A short write
    // goes on from `done`.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads errno, so it must be called before anything else can change it.
std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::optional<std::vector<std::string>> copy_names(const std::string& path) {
  std::vector<std::string> names;
  for (const std::string& name : split_names(path)) {
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // "a/../b" comes out as "b", but in "a/../../b" the second ".." finds no name left to take
      // back, and the path is refused.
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
  // A duplicate, because `at` closes its own descriptor on return.
  fd_ = dup(at.get());
  return fd_ < 0 ? errno : 0;
}

bool RepairTarget::is_copy_directory(int fd) const {
  struct stat status;
  // Without an open target nothing matches, so the zero defaults of device and inode are never
  // compared.
  return fd_ >= 0 && fstat(fd, &status) == 0 && status.st_dev == device_ && status.st_ino == inode_;
}

void RepairTarget::write_copy(const std::string& path, RepairOutcome& repair) {
  const std::optional<std::vector<std::string>> names = copy_names(path);
  const auto refuse = [&](std::string why) {
    repair.state = RepairOutcome::State::refused;
    repair.reason = std::move(why);
    repair.copy.clear();
  };
  if (!names) return refuse("its path leads out of the repair directory");
  // A duplicate again: the descent closes what it leaves, and fd_ must stay open for the next
  // copy.
  Descriptor at(dup(fd_));
  std::string copy_path = directory_;
  // Stops one short, since the last name is the copy itself. For "x/y/z.mid" it makes "x" and "y".
  for (size_t i = 0; i + 1 < names->size(); ++i) {
    at.reset(open_subdirectory(at.get(), (*names)[i]));
    if (at.get() < 0) return refuse(failure(("cannot make " + copy_path + (*names)[i]).c_str()));
    copy_path += (*names)[i] + "/";
  }
  const std::string& name = names->back();
  copy_path += name;
  struct stat status;
  // A link at the copy's place is looked at itself, not followed, because the rename would replace
  // the link and not its target.
  if (fstatat(at.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      status.st_dev == repair.device && status.st_ino == repair.inode) {
    return refuse("its copy would replace the file itself");
  }
  // Hidden, so that no walk takes it for a file of the collection.
  const std::string temporary = "." + name + ".korvex-new";
  // A leftover temporary would make the exclusive create below fail. The result needs no check:
  // usually there is nothing to remove, and a leftover that stays shows up in that create.
  unlinkat(at.get(), temporary.c_str(), 0);
  Descriptor file(openat(at.get(), temporary.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (file.get() < 0) return refuse(failure(("cannot write " + copy_path).c_str()));
  // The rename makes the copy appear whole to every reader; it is not
  // synced, which would cost more than the mending itself.
  if (!write_all(file.get(), repair.copy) ||
      renameat(at.get(), temporary.c_str(), at.get(), name.c_str()) != 0) {
    // The text is made first, since unlinkat may change errno.
    const std::string why = failure(("cannot write " + copy_path).c_str());
    unlinkat(at.get(), temporary.c_str(), 0);
    return refuse(why);
  }
  repair.state = RepairOutcome::State::written;
  repair.copy_path = copy_path;
  repair.copy.clear();
}

}  // namespace korvex
