// Runs a program as a user would, in a given directory with no standard
// input, and collects what it printed and how it ended.
#ifndef KORVEX_TESTS_SUPPORT_RUN_PROGRAM_H
#define KORVEX_TESTS_SUPPORT_RUN_PROGRAM_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or 128 + the signal that killed it
};

inline std::string slurp(int fd) {
  std::string text;
  char chunk[4096];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, n);
  return text;
}

inline int scratch_file() {
  char name[] = "/tmp/korvex-run-XXXXXX";
  const int fd = mkstemp(name);
  unlink(name);
  return fd;
}

// `in_child`, when given, runs in the child just before the program starts
// (to set a resource limit, say).
inline RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                             const std::string& directory,
                             const std::function<void()>& in_child = {}) {
  const int out = scratch_file();
  const int err = scratch_file();
  const pid_t child = fork();
  if (child == 0) {
    const int none = open("/dev/null", O_RDONLY);
    dup2(none, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (in_child) in_child();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  RunResult result;
  result.out = slurp(out);
  result.err = slurp(err);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  close(out);
  close(err);
  return result;
}

}  // namespace test_support

#endif  // KORVEX_TESTS_SUPPORT_RUN_PROGRAM_H
