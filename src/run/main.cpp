// korvex: checks Standard MIDI Files and prints one verdict line for every
// file that has a problem.
#include <chrono>
#include <cstring>
#include <string>

#include "index/checkcache.h"
#include "platform/keyboard.h"
#include "platform/processors.h"
#include "platform/signals.h"
#include "platform/standard_descriptors.h"
#include "repair/repair_copies.h"
#include "report/console.h"
#include "report/output.h"
#include "report/report.h"
#include "report/shown_text.h"
#include "run/check_pipeline.h"
#include "run/options.h"
#include "run/run_settings.h"
#include "run/walk.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kSignalExitBase = 128;

// The index could not be opened or written back: why follows the name.
void report_index_failure() {
  using korvex::shown_text;
  const std::string name = shown_text(korvex::index_name);
  korvex::print_diagnostic("cannot modify index " + name + "\n");
  korvex::print_diagnostic(name + ": " + shown_text(korvex::check_cache.failure_reason()) + "\n");
}

int run(int argc, char** argv) {
  using namespace korvex;
  const auto start = std::chrono::steady_clock::now();
  int first_file = 0;
  const int status = parse_options(argc, argv, &first_file);
  if (status >= 0) return status;

  if (index_name != nullptr && check_cache.mode() != kZrModeUpdate) {
    if (check_cache.open_cache(index_name, kZrModeUpdate) != 0) {
      report_index_failure();
      return kExitFailure;
    }
    check_cache.set_rules({quick_option, strict_option, facts_option});
  }

  if (repair_dir != nullptr) {
    if (const int error = repair_target.open(repair_dir); error != 0) {
      print_diagnostic("cannot make repair directory " + shown_text(repair_dir) + ": " +
                       std::strerror(error) + "\n");
      return kExitFailure;
    }
  }

  const CheckOptions options{quick_option,  update_option,         all_option,  json_option,
                             strict_option, repair_dir != nullptr, facts_option};
  KeyboardMode keyboard;
  {
    // Every worker has ended before the index is written back.
    CheckPipeline checks(jobs_option > 0 ? jobs_option : available_processors(), options);
    if (first_file == argc) {
      walk_files("*.*", checks, false);
    } else {
      // An Escape ends only the current argument's walk; a stop signal all.
      for (int i = first_file; i < argc && stop_signal() == 0; ++i)
        walk_files(argv[i], checks, true);
    }
    checks.finish();
  }
  clear_progress();
  report_summary(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                 options);

  // Written back here rather than at exit, so that a failure can be told.
  if (check_cache.mode() == kZrModeUpdate && check_cache.write_back() != 0) {
    report_index_failure();
    return kExitFailure;
  }
  if (stop_signal() != 0) return kSignalExitBase + stop_signal();
  // A copy asked for and not written is a failure of the run, as a failed
  // write of the findings is; its reason is on its "not repaired" line.
  if (repair_target.failures() != 0) return kExitFailure;
  return status_option ? findings_status() : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!korvex::open_standard_descriptors()) return kExitFailure;
  korvex::install_stop_signals();
  const int status = run(argc, argv);
  // A failure to write the findings outweighs every other ending: what was
  // told is incomplete.
  if (const int error = korvex::close_findings(); error != 0) {
    korvex::print_diagnostic(std::string("korvex: write error: ") + std::strerror(error) + "\n");
    return kExitFailure;
  }
  return status;
}
