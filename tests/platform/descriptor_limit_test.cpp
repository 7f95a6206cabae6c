// The descriptors left to open are exactly the files that can be opened.
#include "platform/descriptor_limit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace korvex {
namespace {

// In a child under a limit of 40, with a descriptor at 30 besides those it
// inherited: as many files as free_descriptors counts can be opened, and
// not one more.
int child_check() {
  const struct rlimit low = {40, 40};
  if (setrlimit(RLIMIT_NOFILE, &low) != 0) return 10;
  if (dup2(0, 30) != 30) return 11;
  const size_t free = free_descriptors(1000);
  if (free_descriptors(3) != 3) return 12;  // counted only as far as wanted
  for (size_t i = 0; i < free; ++i) {
    if (open("/dev/null", O_RDONLY) < 0) return 13;
  }
  if (free_descriptors(1000) != 0) return 14;
  return open("/dev/null", O_RDONLY) < 0 && errno == EMFILE ? 0 : 15;
}

TEST(DescriptorLimit, CountsTheFilesThatCanStillBeOpened) {
  const pid_t child = fork();
  if (child == 0) _exit(child_check());
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace korvex
