// What the run tells about the files it checks: the verdict line, the --all
// list of problems, the --json objects, and the tally behind --status and
// the closing summary. Only the main thread reports, in walk order.
#ifndef KORVEX_REPORT_REPORT_H
#define KORVEX_REPORT_REPORT_H

#include <cstdint>
#include <string>

#include "judge/check_options.h"
#include "judge/facts.h"
#include "judge/fingerprint.h"
#include "judge/problem.h"
#include "repair/repair.h"
#include "report/console.h"
#include "report/duplicates.h"
#include "report/output.h"

namespace korvex {

class ReportPage;

// One MIDI file's verdict as the run reports it. Under --repair, a file
// with a problem is followed by its edits and the copy's path, or why it got
// no copy.
struct FileVerdict {
  const char* path = nullptr;
  int64_t size = 0;
  int16_t code = 0;
  const char* message = nullptr;          // empty for a clean file
  bool cached = false;                    // answered from the index file
  const ProblemList* problems = nullptr;  // null when not known (a cached file)
  const RepairOutcome* repair = nullptr;  // null when not asked for
  const FileFacts* facts = nullptr;       // --facts: null when there are none
  // --duplicates: null without notes
  const Fingerprint* fingerprint = nullptr;
};

// What a run reports, through its standard error and output, and the tally
// of it so far. One Reporter serves a run (run/run.h); main thread only.
class Reporter {
 public:
  Reporter(Console& console, Findings& findings) : console_(console), findings_(findings) {}
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  // The verdict line (or, with --json, the file object), and with --all
  // the problems after it.
  void report_verdict(const FileVerdict& verdict, const CheckOptions& options);

  // A file that could not be opened: the system's report on standard
  // error, and with --json an error object.
  void report_unreadable(const char* path, int error_number, const CheckOptions& options);

  // An archive whose reading ended in damage (`reason`, libarchive's
  // words) after the members before it: "PATH: damaged archive: REASON" on
  // standard error, and with --json an error object. Counted as a file
  // that could not be read.
  void report_damaged_archive(const char* path, const char* reason, const CheckOptions& options);

  // With --duplicates, after the last verdict: each group of files with
  // the same notes, as a block of lines or a --json object.
  void report_duplicates(const CheckOptions& options);

  // The closing summary object of --json; nothing otherwise.
  void report_summary(double elapsed_seconds, const CheckOptions& options);

  // The --status ending: 0 when every file checked was clean, 2 when the
  // worst verdict was a warning, 3 when one was an error or a file could
  // not be opened.
  int findings_status() const;

  // --report: every verdict from now on goes to `page` too.
  void show_on(ReportPage* page) { page_ = page; }

  // What the run has reported so far.
  struct Tally {
    uint64_t files = 0;  // MIDI files with a verdict, cached ones included
    uint64_t clean = 0;
    uint64_t warnings = 0;
    uint64_t errors = 0;
    uint64_t cached = 0;
    uint64_t unreadable = 0;
    uint64_t repaired = 0;  // copies written
    uint64_t refused = 0;   // files with a problem that got no copy
  };
  const Tally& tally() const { return tally_; }
  // --duplicates: the files with notes told so far, by fingerprint.
  const DuplicateGroups& duplicates() const { return duplicates_; }

 private:
  void count(const FileVerdict& verdict);

  Console& console_;
  Findings& findings_;
  Tally tally_;
  ReportPage* page_ = nullptr;
  DuplicateGroups duplicates_;
};

// One line "%s: %s [%s(%d)]\n" on `findings`, nothing for an empty message.
void print_verdict(Findings& findings, const char* path, int16_t code, const char* message);

// The long form of a path, or null. Names on POSIX are already long, so
// there is never another form: the verdict names the path as built.
const char* long_path_name(const char* path);

// The names --json gives: a verdict ("clean", "warning", "error"), the part
// of the file a problem lies in ("before_header", "header", "track",
// "after_tracks"), and the array of a repair's edits. The Python module
// gives the same names.
const char* verdict_name(int16_t code, const char* message);
const char* place_name(Place place);
std::string edits_json(const EditList& edits);

}  // namespace korvex

#endif  // KORVEX_REPORT_REPORT_H
