// The run: what one run of korvex holds from its options to its exit, made
// in main and handed to what needs it (the walk, the pipeline, the road of a
// file, the reports), so that nothing of it is read where no parameter shows
// it. Only the main thread touches a Run: the workers are handed the
// CheckOptions as a value and share nothing mutable.
#ifndef KORVEX_RUN_RUN_H
#define KORVEX_RUN_RUN_H

#include <atomic>
#include <cstdint>
#include <optional>

#include "index/verdict_index.h"
#include "judge/check_options.h"
#include "repair/repair_copies.h"
#include "report/console.h"
#include "report/output.h"
#include "report/report.h"
#include "report/report_page.h"

namespace korvex {

// The options of the command line, set only while they are parsed, before
// the first file is looked at.
struct RunOptions {
  // -quick: only the header and the chunk framing are checked.
  bool quick = false;
  // -update: a cached verdict that carries a message is set aside and the
  // file is read again.
  bool update = false;
  // -newer: check only files dated within this many days; 0 or less is off.
  int16_t newer_days = 0;
  // -f: the index file, borrowed from the argument vector; null for none.
  const char* index_name = nullptr;
  // --all: every problem of a file is listed after its verdict line.
  bool all = false;
  // --json: JSON Lines on standard output instead of verdict lines.
  bool json = false;
  // --status: the exit status tells the worst verdict.
  bool status = false;
  // --strict: the strict checks of the MIDI reader too, whose problems rank
  // below every other; index records made with them answer only runs with
  // them.
  bool strict = false;
  // --facts: what each file holds, and the content problems, which rank
  // below every other; index records made with it answer only runs with it.
  bool facts = false;
  // --duplicates: the files with the same notes are told at the end; every
  // file is read, none answered from the index, whose records it leaves
  // as the plain check's.
  bool duplicates = false;
  // --repair: the directory mended copies are written to; null for none.
  const char* repair_dir = nullptr;
  // --archives: the members of an archive met in the walk are checked as
  // files, each named by the archive's path, "/" and its path inside.
  bool archives = false;
  // --jobs: how many files are checked at the same time; 0 until given, for
  // one job per processor this process may run on.
  int jobs = 0;
  // --report: the page written at the end of the run; null for none.
  const char* report_path = nullptr;

  // What judging and reporting take of them, as a value.
  CheckOptions check_options() const {
    return CheckOptions{quick, update, all, json, strict, repair_dir != nullptr, facts, duplicates};
  }
};

// Whether the run must stop: a stop signal, or standard output gone, which
// the platform records where its signal handler can (platform/signals.h),
// or Escape pressed.
class StopState {
 public:
  // The signal that asked the run to stop (SIGPIPE for standard output
  // gone), or 0.
  int signal() const;
  // At a poll point of the walk: whether Escape was pressed or a stop was
  // asked for.
  bool poll() const;
  // Asks the run to stop, from any thread, as a stop signal does: for a
  // caller that drives the walk itself and whose reader went away.
  void ask() { asked_.store(true, std::memory_order_relaxed); }
  // A stop signal came, or a stop was asked for.
  bool stopping() const { return signal() != 0 || asked_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> asked_{false};
};

struct Run {
  Run() = default;
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  RunOptions options;
  // Closed unless -f names an index file; every changed block is written
  // back when the Run ends, as on every other ending of the run.
  CheckCache index;
  // Closed unless --repair names a directory.
  RepairTarget repair;
  Console console;
  Findings output{console};
  Reporter report{console, output};
  // Made once the options ask for it, before the first file.
  std::optional<ReportPage> page;
  StopState stop;
};

}  // namespace korvex

#endif  // KORVEX_RUN_RUN_H
