// Keyboard polling for the walk: has the user pressed Escape? Only a
// terminal on standard input is ever read; without one, or while the
// process is in the background, no key is ever seen.
//
// While a KeyboardMode lives, the terminal is in no-echo, non-canonical
// mode so that single keys arrive at once and are not shown. Its settings
// are restored when the KeyboardMode is destroyed and, whatever the way
// out, when the process exits (an atexit hook).
#ifndef KORVEX_PLATFORM_KEYBOARD_H
#define KORVEX_PLATFORM_KEYBOARD_H

#include <cstddef>
#include <cstdint>

namespace korvex {

// Ordered by weight: when several keys arrived, the heaviest one counts.
enum class KeyPress { none, other, escape };

// Sorts the bytes a terminal sent since the last poll into keys. Escape is
// a lone 0x1B; 0x1B followed by more bytes is the escape sequence of
// another key (arrows "\x1b[A", function keys "\x1b[15~" or "\x1bOP", Alt
// with a key) and is not Escape. 0x1B 0x1B is Escape pressed twice. The
// answer is `escape` when any key is Escape, `other` when there were only
// other keys, `none` for no bytes.
KeyPress classify_keys(const uint8_t* bytes, size_t count);

class KeyboardMode {
 public:
  KeyboardMode();
  ~KeyboardMode();
  KeyboardMode(const KeyboardMode&) = delete;
  KeyboardMode& operator=(const KeyboardMode&) = delete;

 private:
  bool owner_ = false;  // this one switched the terminal; a nested one did not
};

// Reads, without waiting, every byte the keyboard has sent and returns what
// it held (see classify_keys). Returns `none` without reading unless a
// KeyboardMode is active.
KeyPress poll_key();

}  // namespace korvex

#endif  // KORVEX_PLATFORM_KEYBOARD_H
