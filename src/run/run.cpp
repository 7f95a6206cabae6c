/*
 * Joins the platform's stop signal and the Escape key into one stop state.
 */
#include "run/run.h"

#include "platform/keyboard.h"
#include "platform/signals.h"

namespace korvex {

int StopState::signal() const { return stop_signal(); }

bool StopState::poll() const { return poll_key() == KeyPress::escape || stopping(); }

}  // namespace korvex
