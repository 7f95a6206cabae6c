#include "report/output.h"

#include <cerrno>
#include <cstdio>

#include "platform/signals.h"
#include "report/console.h"

namespace korvex {

namespace {

bool failed = false;
int failure_error = 0;  // errno of the first failure other than EPIPE
bool pending = false;   // written since the last flush

void note_failure(int error_number) {
  if (failed) return;
  failed = true;
  if (error_number != EPIPE) failure_error = error_number != 0 ? error_number : EIO;
  note_output_failure();
}

}  // namespace

void write_findings(std::string_view text) {
  if (failed || text.empty()) return;
  before_standard_output();
  pending = true;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) note_failure(errno);
}

bool flush_findings() {
  if (pending && !failed) {
    pending = false;
    errno = 0;
    if (std::fflush(stdout) != 0) note_failure(errno);
  }
  return !failed;
}

int close_findings() {
  flush_findings();
  errno = 0;
  if (std::fclose(stdout) != 0 && !failed) note_failure(errno);
  return failure_error;
}

}  // namespace korvex
