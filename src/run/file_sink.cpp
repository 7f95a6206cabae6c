/*
 * Passes each conclusion straight on to the run's console, reports or index, on the calling thread
 * and in call order, using judging options taken once at construction.
 */
#include "run/file_sink.h"

namespace korvex {

void RunReports::progress(std::string_view text) { run_.console.print_progress(text); }

void RunReports::notice(const char* line) { run_.console.print_diagnostic(line); }

void RunReports::unreadable(const char* path, int error_number) {
  run_.report.report_unreadable(path, error_number, options_);
}

void RunReports::damaged_archive(const char* path, const char* reason) {
  run_.report.report_damaged_archive(path, reason, options_);
}

void RunReports::answered(const char* path, int64_t size, const CacheAnswer& answer) {
  report_answer(run_, path, size, answer, options_);
}

void RunReports::judged(const char* path, int32_t cached_position, const FileWork& work,
                        FileLocation location) {
  // Shown before the verdict is concluded; an answered file gets no progress line here.
  run_.console.print_progress(path);
  conclude_file(run_, path, cached_position, work, options_, location);
}

}  // namespace korvex
