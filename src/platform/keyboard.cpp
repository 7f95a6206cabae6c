#include "platform/keyboard.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace korvex {
namespace {

constexpr uint8_t kEscape = 0x1b;

// Length of the key that starts at bytes[0]. Escape sequences: CSI is
// ESC "[" then parameter and intermediate bytes (0x20-0x3F) up to one final
// byte (0x40-0x7E); SS3 is ESC "O" and one byte; anything else after ESC is
// Alt with that key. A sequence cut short takes the rest of the bytes.
size_t key_length(const uint8_t* bytes, size_t count) {
  if (bytes[0] != kEscape || count == 1 || bytes[1] == kEscape) return 1;
  if (bytes[1] == 'O') return count < 3 ? count : 3;
  if (bytes[1] != '[') return 2;
  size_t length = 2;
  while (length < count && bytes[length] >= 0x20 && bytes[length] <= 0x3f) ++length;
  return length < count ? length + 1 : count;
}

bool active = false;
termios saved_settings;

// Terminal settings may be changed only by the foreground process group;
// a background process would be stopped by SIGTTOU or SIGTTIN. A terminal
// that is not our controlling one has no such rule.
bool in_foreground() {
  pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground == -1 || foreground == getpgrp();
}

void restore_terminal() {
  if (!active) return;
  active = false;
  // Restoring must not stop a process that was moved to the background.
  sigset_t ttou, previous;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &previous);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

bool input_waiting() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  return poll(&input, 1, 0) == 1 && (input.revents & POLLIN);
}

}  // namespace

KeyPress classify_keys(const uint8_t* bytes, size_t count) {
  KeyPress result = KeyPress::none;
  while (count > 0) {
    size_t length = key_length(bytes, count);
    bool escape = length == 1 && bytes[0] == kEscape;
    result = std::max(result, escape ? KeyPress::escape : KeyPress::other);
    bytes += length;
    count -= length;
  }
  return result;
}

KeyboardMode::KeyboardMode() {
  if (active || !isatty(STDIN_FILENO) || !in_foreground()) return;
  if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) return;
  termios keys = saved_settings;
  keys.c_lflag &= ~(ICANON | ECHO);
  keys.c_cc[VMIN] = 0;
  keys.c_cc[VTIME] = 0;
  static bool hooked = false;
  if (!hooked) hooked = std::atexit(restore_terminal) == 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0) active = owner_ = true;
}

KeyboardMode::~KeyboardMode() {
  if (owner_) restore_terminal();
}

KeyPress poll_key() {
  if (!active || !in_foreground()) return KeyPress::none;
  // Everything waiting is read, so a key sequence is never split between
  // two polls; only when the buffer fills does a trailing ESC wait for the
  // bytes after it.
  uint8_t buffer[256];
  size_t held = 0;
  KeyPress result = KeyPress::none;
  while (input_waiting()) {
    ssize_t got = read(STDIN_FILENO, buffer + held, sizeof buffer - held);
    if (got <= 0) break;
    held += static_cast<size_t>(got);
    if (held < sizeof buffer) continue;
    size_t carried = buffer[held - 1] == kEscape ? 1 : 0;
    result = std::max(result, classify_keys(buffer, held - carried));
    buffer[0] = buffer[held - 1];
    held = carried;
  }
  return std::max(result, classify_keys(buffer, held));
}

}  // namespace korvex
