/*
 * Sends findings through the C library's buffer and remembers the first failure, after which write
 * and flush do nothing more. A failure may show only when the buffer is emptied, so flush and
 * close check for it as well as write.
 */
#include "report/output.h"

#include <cerrno>
#include <cstdio>

#include "platform/signals.h"
#include "report/console.h"

namespace korvex {

void Findings::note_failure(int error_number) {
  if (failed_) return;
  failed_ = true;
  // A broken pipe leaves the error at 0, so close reports no error for it. EIO stands in when the
  // library set no errno.
  if (error_number != EPIPE) failure_error_ = error_number != 0 ? error_number : EIO;
  note_output_failure();
}

void Findings::write(std::string_view text) {
  if (failed_ || text.empty()) return;
  console_.before_standard_output();
  pending_ = true;
  // Cleared so that an older error is not taken for this call's.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) note_failure(errno);
}

bool Findings::flush() {
  if (pending_ && !failed_) {
    pending_ = false;
    errno = 0;
    if (std::fflush(stdout) != 0) note_failure(errno);
  }
  return !failed_;
}

int Findings::close() {
  flush();
  errno = 0;
  if (std::fclose(stdout) != 0 && !failed_) note_failure(errno);
  return failure_error_;
}

}  // namespace korvex
