// Opening a file to read: only a regular file is read, and the open never
// waits, whatever the name turns out to be.
#include "platform/readstream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/openreport.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

// The error of opening `name` in `dir`, from a child that a blocked open
// would keep for ever: an alarm ends it instead, and the test fails.
int open_error_in_child(const std::string& dir, const char* name) {
  const pid_t child = fork();
  if (child == 0) {
    alarm(5);
    const int directory = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    int error = 0;
    const ReadStream stream = open_read_stream(directory, name, error);
    _exit(stream != nullptr ? 0 : error == kNotRegularFile ? 1 : 2);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(ReadStream, OnlyARegularFileIsOpenedAndNothingWaits) {
  test_support::TempDir dir;
  dir.write("a.mid", "MThd");
  ASSERT_EQ(mkfifo((dir / "fifo.mid").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir / "zero.mid").c_str()), 0);
  ASSERT_EQ(symlink("fifo.mid", (dir / "link.mid").c_str()), 0);
  EXPECT_EQ(open_error_in_child(dir.path(), "a.mid"), 0);
  EXPECT_EQ(open_error_in_child(dir.path(), "fifo.mid"), 1) << "a FIFO without a writer";
  EXPECT_EQ(open_error_in_child(dir.path(), "link.mid"), 1) << "a link to one";
  EXPECT_EQ(open_error_in_child(dir.path(), "zero.mid"), 1) << "a device";
  EXPECT_EQ(open_error_in_child(dir.path(), "."), 1) << "a directory";
  EXPECT_EQ(open_error_in_child(dir.path(), "none.mid"), 2);
}

TEST(ReadStream, ARegularFileIsReadAsItIs) {
  test_support::TempDir dir;
  dir.write("a.mid", "MThd");
  int error = -2;
  const ReadStream stream = open_read_stream(AT_FDCWD, (dir / "a.mid").c_str(), error);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(error, 0);
  char bytes[8] = {};
  EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, stream.get()), 4u);
  EXPECT_EQ(std::string(bytes), "MThd");
}

}  // namespace
}  // namespace korvex
