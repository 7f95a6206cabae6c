// What korvex needs to know of the terminal its progress lines go to.
#ifndef KORVEX_PLATFORM_TERMINAL_H
#define KORVEX_PLATFORM_TERMINAL_H

namespace korvex {

// Whether the descriptor `fd` is a terminal.
bool is_terminal(int fd);

// The width of the terminal at `fd` in columns: what the terminal itself
// says, else the COLUMNS of the environment (a whole number of at least 1),
// else 80.
int terminal_columns(int fd);

}  // namespace korvex

#endif  // KORVEX_PLATFORM_TERMINAL_H
