// korvex: checks Standard MIDI Files and prints one verdict line for every
// file that has a problem.
#include <chrono>
#include <cstring>
#include <string>

#include "platform/keyboard.h"
#include "platform/processors.h"
#include "platform/replace_file.h"
#include "platform/signals.h"
#include "platform/standard_descriptors.h"
#include "report/shown_text.h"
#include "run/check_pipeline.h"
#include "run/options.h"
#include "run/run.h"
#include "run/walk.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kSignalExitBase = 128;

// The index could not be opened or written back: why follows the name.
void report_index_failure(korvex::Run& run) {
  using korvex::shown_text;
  const std::string name = shown_text(run.options.index_name);
  run.console.print_diagnostic("cannot modify index " + name + "\n");
  run.console.print_diagnostic(name + ": " + shown_text(run.index.failure_reason()) + "\n");
}

// The --report page, in place of any file of its name: false, after saying
// why, when it cannot be written.
bool write_report_page(korvex::Run& run) {
  using korvex::shown_text;
  const int error = korvex::replace_file(
      run.options.report_path, run.page->html(run.report.tally(), run.report.duplicates()));
  if (error == 0) return true;
  run.console.print_diagnostic("cannot write report " + shown_text(run.options.report_path) + ": " +
                               std::strerror(error) + "\n");
  return false;
}

int check(korvex::Run& run, int argc, char** argv) {
  using namespace korvex;
  const auto start = std::chrono::steady_clock::now();
  int first_file = 0;
  const int status = parse_options(argc, argv, run.options, run.console, &first_file);
  if (status >= 0) return status;

  const RunOptions& given = run.options;
  if (given.index_name != nullptr && run.index.mode() != kZrModeUpdate) {
    if (run.index.open_cache(given.index_name, kZrModeUpdate) != 0) {
      report_index_failure(run);
      return kExitFailure;
    }
    run.index.set_rules({given.quick, given.strict, given.facts});
  }

  if (given.repair_dir != nullptr) {
    if (const int error = run.repair.open(given.repair_dir); error != 0) {
      run.console.print_diagnostic("cannot make repair directory " + shown_text(given.repair_dir) +
                                   ": " + std::strerror(error) + "\n");
      return kExitFailure;
    }
  }

  const CheckOptions options = given.check_options();
  if (given.report_path != nullptr) {
    run.page.emplace(options);
    run.report.show_on(&*run.page);
  }
  KeyboardMode keyboard;
  {
    // Every worker has ended before the index is written back.
    CheckPipeline checks(run, given.jobs > 0 ? given.jobs : available_processors());
    if (first_file == argc) {
      walk_files(run, "*.*", checks, false);
    } else {
      // An Escape ends only the current argument's walk; a stop signal all.
      for (int i = first_file; i < argc && run.stop.signal() == 0; ++i)
        walk_files(run, argv[i], checks, true);
    }
    checks.finish();
  }
  run.console.clear_progress();
  run.report.report_duplicates(options);
  run.report.report_summary(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), options);

  // Written back here rather than at exit, so that a failure can be told.
  if (run.index.mode() == kZrModeUpdate && run.index.write_back() != 0) {
    report_index_failure(run);
    return kExitFailure;
  }
  // After everything else the run tells, so that a page that cannot be
  // written leaves the usual output as it is.
  if (run.page && !write_report_page(run)) return kExitFailure;
  if (run.stop.signal() != 0) return kSignalExitBase + run.stop.signal();
  // A copy asked for and not written is a failure of the run, as a failed
  // write of the findings is; its reason is on its "not repaired" line.
  if (run.repair.failures() != 0) return kExitFailure;
  return given.status ? run.report.findings_status() : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!korvex::open_standard_descriptors()) return kExitFailure;
  korvex::install_stop_signals();
  // Lives to the end of main: an index still open when it ends (a run
  // that ended early) has its changed blocks written back then.
  korvex::Run run;
  const int status = check(run, argc, argv);
  // A failure to write the findings outweighs every other ending: what was
  // told is incomplete.
  if (const int error = run.output.close(); error != 0) {
    run.console.print_diagnostic(std::string("korvex: write error: ") + std::strerror(error) +
                                 "\n");
    return kExitFailure;
  }
  return status;
}
