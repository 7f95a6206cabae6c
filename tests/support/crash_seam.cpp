// A block file that crashes on request: this file takes the place of the
// real file_pwrite and file_sync in a test build of korvex, steered by the
// environment of the run:
//
//   KORVEX_CRASH_LOG   a file that gets one byte appended for every write,
//                      so that a test can count them
//   KORVEX_CRASH_AT    the write (1 is the run's first) at which the run
//                      dies by SIGKILL, as a crash would end it
//   KORVEX_CRASH_MODE  what reaches the file of that write: "stop" (all of
//                      it; the default), "tear" (only a first part of it,
//                      its length drawn from the seed), or "lose" (all of
//                      it, but then a random subset of the writes since the
//                      last sync is undone, as a power cut leaves them)
//   KORVEX_CRASH_SEED  the seed of the tear and of the subset
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "zrdb/fileio.h"

namespace {

enum class Mode { stop, tear, lose };

struct Plan {
  std::string log;
  long crash_at = 0;  // 0: never
  Mode mode = Mode::stop;
  unsigned seed = 0;
};

std::string setting(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

const Plan& plan() {
  static const Plan kPlan = [] {
    Plan p;
    p.log = setting("KORVEX_CRASH_LOG");
    p.crash_at = std::atol(setting("KORVEX_CRASH_AT").c_str());
    const std::string mode = setting("KORVEX_CRASH_MODE");
    p.mode = mode == "tear" ? Mode::tear : mode == "lose" ? Mode::lose : Mode::stop;
    p.seed = static_cast<unsigned>(std::atol(setting("KORVEX_CRASH_SEED").c_str()));
    return p;
  }();
  return kPlan;
}

// A write since the last sync, with the bytes it replaced (fewer where it
// reached past the end of the file).
struct Unsynced {
  off_t position;
  std::string before;
  std::string after;
};

long writes = 0;
std::vector<Unsynced> unsynced;
off_t length_at_sync = 0;

void write_all(int fd, const std::string& bytes, off_t position) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, position + done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string read_range(int fd, off_t position, size_t count) {
  std::string bytes(count, '\0');
  const ssize_t n = pread(fd, bytes.data(), count, position);
  bytes.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return bytes;
}

// The file as the last sync left it, then a random subset of the writes
// since, in their order.
void lose_writes(int fd, std::mt19937& random) {
  for (auto it = unsynced.rbegin(); it != unsynced.rend(); ++it) {
    write_all(fd, it->before, it->position);
  }
  if (ftruncate(fd, length_at_sync) != 0) return;
  for (const Unsynced& write : unsynced) {
    if (random() % 2 == 0) write_all(fd, write.after, write.position);
  }
}

void note_write() {
  if (plan().log.empty()) return;
  const int fd = open(plan().log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, "w", 1) != 1) std::abort();
  close(fd);
}

}  // namespace

namespace korvex {

ssize_t file_pwrite(int descriptor, const void* bytes, size_t count, int64_t position) {
  note_write();
  const bool crash = ++writes == plan().crash_at;
  std::mt19937 random(plan().seed);
  const std::string after(static_cast<const char*>(bytes), count);
  if (plan().mode == Mode::lose) {
    struct stat status;
    if (unsynced.empty() && fstat(descriptor, &status) == 0) length_at_sync = status.st_size;
    unsynced.push_back(Unsynced{position, read_range(descriptor, position, count), after});
  }
  if (crash && plan().mode == Mode::tear) {
    write_all(descriptor, after.substr(0, count < 2 ? 0 : 1 + random() % (count - 1)), position);
    raise(SIGKILL);
  }
  const ssize_t written = pwrite(descriptor, bytes, count, position);
  if (crash) {
    if (plan().mode == Mode::lose) lose_writes(descriptor, random);
    raise(SIGKILL);
  }
  return written;
}

bool file_sync(int descriptor) {
  unsynced.clear();
  return fdatasync(descriptor) == 0;
}

}  // namespace korvex
