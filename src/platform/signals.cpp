#include "platform/signals.h"

#include <signal.h>

namespace korvex {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The one mutable global of korvex, and the platform's to keep: a signal
// handler may touch only an object of static storage of this type, so the
// stop request cannot live in the run that everything else is handed.
volatile sig_atomic_t recorded_signal = 0;

// The stop signals block one another while this runs, so the first one
// recorded is never overwritten by a second arriving mid-handler.
void record_stop(int signal_number) {
  if (recorded_signal == 0) recorded_signal = signal_number;
}

}  // namespace

void install_stop_signals() {
  struct sigaction action = {};
  action.sa_handler = record_stop;
  // Restarted calls keep a file read from failing half-way; the walk
  // notices the request at its next poll point anyway.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kStopSignals) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : kStopSignals) sigaction(signal_number, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int stop_signal() { return recorded_signal; }

void note_output_failure() {
  if (recorded_signal == 0) recorded_signal = SIGPIPE;
}

StopSignalsBlocked::StopSignalsBlocked() {
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal_number : kStopSignals) sigaddset(&stops, signal_number);
  pthread_sigmask(SIG_BLOCK, &stops, &previous_);
}

StopSignalsBlocked::~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace korvex
