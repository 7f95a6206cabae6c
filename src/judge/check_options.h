// The options that decide how files are judged and reported, handed as a
// value to everything that judges or reports, so that no worker thread
// reads the run's options.
#ifndef KORVEX_JUDGE_CHECK_OPTIONS_H
#define KORVEX_JUDGE_CHECK_OPTIONS_H

namespace korvex {

struct CheckOptions {
  bool quick = false;   // -quick: only the header and the chunk framing are checked
  bool update = false;  // -update: a stored verdict with a message is read again
  bool all = false;     // --all: every problem is listed, so stored verdicts are read again
  bool json = false;    // --json: JSON Lines instead of verdict lines
  bool strict = false;  // --strict: the reader's strict checks too
  bool repair = false;  // --repair: a file with a problem is mended too (repair.h)
  bool facts = false;   // --facts: what each file holds, and the content problems
  // --duplicates: the fingerprint of each file's notes
  bool duplicates = false;
};

}  // namespace korvex

#endif  // KORVEX_JUDGE_CHECK_OPTIONS_H
