// Stop requests. SIGINT, SIGTERM and SIGHUP do not end the process at once:
// their handler only records the signal, the walk sees it at its next poll
// point and stops every remaining argument, and main exits with status
// 128 + stop_signal() after the normal cleanup, so the index file is
// written back and the terminal restored.
//
// SIGPIPE is ignored: once standard output has gone away, writes fail with
// EPIPE instead of killing the process. The front end that sees such a
// failure calls note_output_failure(), which turns it into a stop request
// for SIGPIPE; the exit status 128 + SIGPIPE is then the one a shell expects
// from a program whose reader went away.
#ifndef KORVEX_PLATFORM_SIGNALS_H
#define KORVEX_PLATFORM_SIGNALS_H

#include <signal.h>

namespace korvex {

void install_stop_signals();

// The signal that asked the run to stop, or 0. The first request stays.
int stop_signal();

// Call when a write to standard output failed with EPIPE.
void note_output_failure();

// While one lives, the stop signals are blocked on the calling thread; a
// thread started meanwhile keeps them blocked for good. Worker threads are
// started so, and every stop request is then handled on the main thread,
// the only one that reads it.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked();
  ~StopSignalsBlocked();
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace korvex

#endif  // KORVEX_PLATFORM_SIGNALS_H
