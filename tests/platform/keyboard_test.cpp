/*
 * Checks how typed bytes become key presses, first on plain byte strings given to classify_keys,
 * then through a terminal. The fixture puts a pseudo-terminal in place of standard input; a test
 * creates a KeyboardMode, types into the master side and asks poll_key what arrived. Two tests
 * check that input is left unread when there is no KeyboardMode or no terminal.
 */
#include "platform/keyboard.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace korvex {
namespace {

struct KeysCase {
  const char* label;
  std::string bytes;
  KeyPress expected;
};

// An Escape byte is the key itself unless it begins a sequence, and one real Escape outweighs the
// other keys around it. In "\x1b[A\x1b\x1b[B" the first three bytes are an arrow, the fourth is
// the key, and the last three are another arrow.
const KeysCase kCases[] = {
    {"nothing", "", KeyPress::none},
    {"Escape", "\x1b", KeyPress::escape},
    {"letter", "a", KeyPress::other},
    {"arrow up", "\x1b[A", KeyPress::other},
    {"F5", "\x1b[15~", KeyPress::other},
    {"shifted arrow", "\x1b[1;2C", KeyPress::other},
    {"F1 in application mode", "\x1bOP", KeyPress::other},
    {"Alt+x", "\x1bx", KeyPress::other},
    {"sequence cut short", "\x1b[1;", KeyPress::other},
    {"Escape pressed twice", "\x1b\x1b", KeyPress::escape},
    {"Escape after keys", "ab\x1b[A\x1b", KeyPress::escape},
    {"Escape between sequences", "\x1b[A\x1b\x1b[B", KeyPress::escape},
    {"Escape after an F1", "\x1bOP\x1b", KeyPress::escape},
    {"sequence ends where another starts", "\x1b[A\x1b[B", KeyPress::other},
    {"Ctrl+C byte", "\x03", KeyPress::other},
};

TEST(ClassifyKeys, TellsEscapeFromSequences) {
  for (const KeysCase& row : kCases) {
    SCOPED_TRACE(row.label);
    const auto* bytes = reinterpret_cast<const uint8_t*>(row.bytes.data());
    EXPECT_EQ(classify_keys(bytes, row.bytes.size()), row.expected);
  }
}

// Standard input replaced by the far side of a pseudo-terminal whose near
// side the test types into.
class TerminalInput : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // The far side can be opened only after grantpt and unlockpt. O_NOCTTY keeps it from becoming
    // the controlling terminal of the test.
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    // Saved before dup2 replaces it; TearDown puts it back for the tests that follow.
    saved_stdin_ = dup(STDIN_FILENO);
    ASSERT_EQ(dup2(slave, STDIN_FILENO), STDIN_FILENO);
    close(slave);
  }

  void TearDown() override {
    dup2(saved_stdin_, STDIN_FILENO);
    close(saved_stdin_);
    close(master_);
  }

  // Types the bytes and waits until they can be read (a pseudo-terminal
  // hands them over asynchronously); not a timing test, the wait is a bound.
  void type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pollfd input{STDIN_FILENO, POLLIN, 0};
    // In canonical mode input counts as readable only once a line is complete, so without a
    // KeyboardMode the typed bytes must end in a newline.
    ASSERT_EQ(poll(&input, 1, 5000), 1);
  }

  static tcflag_t local_flags() {
    termios settings;
    EXPECT_EQ(tcgetattr(STDIN_FILENO, &settings), 0);
    return settings.c_lflag;
  }

  int master_ = -1;
  int saved_stdin_ = -1;
};

TEST_F(TerminalInput, SwitchesModeAndRestoresIt) {
  const tcflag_t before = local_flags();
  // Both flags must be on at first, or finding them off later would prove nothing.
  ASSERT_TRUE(before & ICANON);
  ASSERT_TRUE(before & ECHO);
  {
    KeyboardMode mode;
    EXPECT_FALSE(local_flags() & (ICANON | ECHO));
    EXPECT_TRUE(local_flags() & ISIG) << "Ctrl+C must still raise SIGINT";
    { KeyboardMode nested; }
    EXPECT_FALSE(local_flags() & ECHO) << "a nested mode must not restore";
  }
  // The outer mode has ended here, and all local flags are compared, not just the two it switched.
  EXPECT_EQ(local_flags(), before);
}

TEST_F(TerminalInput, PollReadsKeysWithoutWaiting) {
  KeyboardMode mode;
  // Nothing has been typed yet, so this call has to return at once.
  EXPECT_EQ(poll_key(), KeyPress::none);
  // A lone Escape arrives without a newline only in non-canonical mode.
  type("\x1b");
  EXPECT_EQ(poll_key(), KeyPress::escape);
  EXPECT_EQ(poll_key(), KeyPress::none) << "the key was consumed";
  type("\x1b[A");
  EXPECT_EQ(poll_key(), KeyPress::other);
  type("q");
  EXPECT_EQ(poll_key(), KeyPress::other);
}

TEST_F(TerminalInput, NothingIsReadWithoutKeyboardMode) {
  type("\x1b\n");  // a whole line: readable in canonical mode too
  EXPECT_EQ(poll_key(), KeyPress::none);
  char line[2];
  // Two bytes, the Escape and the newline, are what poll_key must have left.
  EXPECT_EQ(read(STDIN_FILENO, line, sizeof line), 2) << "the line is still there";
}

TEST(Keyboard, NoTerminalMeansNoKeys) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  // An Escape is waiting in the pipe, so none below can't be due to empty input.
  ASSERT_EQ(write(pipe_ends[1], "\x1b", 1), 1);
  int saved_stdin = dup(STDIN_FILENO);
  dup2(pipe_ends[0], STDIN_FILENO);
  {
    KeyboardMode mode;
    EXPECT_EQ(poll_key(), KeyPress::none);
  }
  char left;
  EXPECT_EQ(read(STDIN_FILENO, &left, 1), 1) << "standard input was not read";
  dup2(saved_stdin, STDIN_FILENO);
  close(saved_stdin);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

}  // namespace
}  // namespace korvex
