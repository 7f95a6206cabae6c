// The road of one file from its name to its verdict line: the cache answer,
// the MIDI-file test, the reading, the search for data after the last track,
// the verdict line and the store.
//
// The road is cut in three so that the reading can run on any thread while
// everything that has an order stays on the main thread: look_up asks the
// index, judge_file reads the file and only returns what it found, and
// conclude_file prints that and stores it.
#ifndef KORVEX_CHECKER_VERIFY_H
#define KORVEX_CHECKER_VERIFY_H

#include <cstdint>
#include <string>

namespace korvex {

// What the index holds for a path.
struct CacheAnswer {
  int32_t position = 0;  // of the stored record, 0 for none
  bool answers = false;  // the stored verdict stands; the file is not read
  int16_t code = 0;
  std::string message;
};

// `size` is the size from the directory entry. A stored verdict answers
// when its size is the same and, under -update, it carries no message.
CacheAnswer look_up(const char* path, int32_t size);

// What reading one file found. Made from the file alone: no output, no
// index, nothing shared, so any thread may make it.
struct Judgement {
  enum class Outcome {
    unopened,  // open_error tells why
    not_midi,  // neither a header nor a MIDI name: skipped silently
    judged,    // code and message are the verdict, size the size to store
  };
  Outcome outcome = Outcome::judged;
  int open_error = 0;
  int32_t size = 0;
  int16_t code = 0;
  std::string message;
};

// A negative `size` stands for a size that was not given; the opened file
// is measured instead.
Judgement judge_file(const char* path, int32_t size);

// The whole road on the calling thread.
void check_file(const char* path, int32_t size);

// Prints the progress line of a file about to be read.
void print_progress(const char* path);

// The open failure or the verdict line of a judged file, and its store:
// update_result of the record at `cached_position`, or add_result when that
// is 0.
void conclude_file(const char* path, int32_t cached_position, const Judgement& judgement);

// One line "%s: %s [%s(%d)]\n" on standard output, nothing for an empty
// message.
void print_verdict(const char* path, int16_t code, const char* message);

// The long form of a path, or null. Names on POSIX are already long, so
// there is never another form: the verdict names the path as built.
const char* long_path_name(const char* path);

}  // namespace korvex

#endif  // KORVEX_CHECKER_VERIFY_H
