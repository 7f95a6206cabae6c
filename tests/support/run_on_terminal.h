// Runs a program with its standard error on a pseudo-terminal of a given
// width, as a user at a terminal sees it, and collects every byte written
// there. Standard output goes to a file, standard input is empty.
#ifndef KORVEX_TESTS_SUPPORT_RUN_ON_TERMINAL_H
#define KORVEX_TESTS_SUPPORT_RUN_ON_TERMINAL_H

#include <poll.h>
#include <pty.h>
#include <termios.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace test_support {

// `columns` 0 makes a terminal that tells no width. `columns_variable`, when
// not null, is the COLUMNS of the program's environment; otherwise COLUMNS
// is removed.
inline RunResult run_on_terminal(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& directory, unsigned short columns,
                                 const char* columns_variable = nullptr) {
  const int out = scratch_file();
  termios raw{};
  cfmakeraw(&raw);  // bytes as written: no newline becomes a carriage return and newline
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  int terminal = -1;
  int user_side = -1;
  if (openpty(&terminal, &user_side, nullptr, &raw, &size) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(terminal);
    const int none = open("/dev/null", O_RDONLY);
    dup2(none, 0);
    dup2(out, 1);
    dup2(user_side, 2);
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (columns_variable != nullptr) {
      setenv("COLUMNS", columns_variable, 1);
    } else {
      unsetenv("COLUMNS");
    }
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(user_side);
  // Read while it runs, so that a full terminal never holds the program up;
  // the end of every writer shows as an error on the terminal's side.
  RunResult result;
  char chunk[4096];
  for (;;) {
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, -1) < 0 && errno == EINTR) continue;
    const ssize_t n = read(terminal, chunk, sizeof chunk);
    if (n <= 0) break;
    result.err.append(chunk, static_cast<size_t>(n));
  }
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  close(terminal);
  result.out = slurp(out);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  close(out);
  return result;
}

}  // namespace test_support

#endif  // KORVEX_TESTS_SUPPORT_RUN_ON_TERMINAL_H
