#include "platform/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace korvex {

namespace {

constexpr mode_t kFileMode = 0666;  // less the umask, as for any new file
constexpr int kTries = 100;

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

int replace_file(const char* path, std::string_view bytes) {
  const std::string name = path;
  const size_t slash = name.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.empty()) return EISDIR;
  // Hidden, so that no walk takes it for a file of the collection, and
  // numbered by process and try, so that two runs never share one.
  std::string temporary;
  int fd = -1;
  for (int tries = 0; fd < 0 && tries < kTries; ++tries) {
    temporary = directory + "." + base + ".korvex-" + std::to_string(getpid()) + "-" +
                std::to_string(tries);
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  int error = write_all(fd, bytes);
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), path) != 0) error = errno;
  if (error != 0) unlink(temporary.c_str());
  return error;
}

}  // namespace korvex
