/*
 * Raises real signals and breaks a real pipe to check that the first stop request is kept.
 */
#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

namespace korvex {
namespace {

// One test: the recorded stop request lives for the whole process.
TEST(StopSignals, RecordTheFirstRequestAndSurviveABrokenPipe) {
  install_stop_signals();
  EXPECT_EQ(stop_signal(), 0);

  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  close(pipe_ends[0]);
  errno = 0;
  EXPECT_EQ(write(pipe_ends[1], "x", 1), -1) << "SIGPIPE would have killed us";
  EXPECT_EQ(errno, EPIPE);
  close(pipe_ends[1]);
  EXPECT_EQ(stop_signal(), 0) << "a broken pipe is a stop only when noted";

  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_EQ(stop_signal(), SIGTERM);
  // Both later requests, SIGINT and the noted output failure, come after SIGTERM and must not
  // overwrite it.
  ASSERT_EQ(raise(SIGINT), 0);
  note_output_failure();
  EXPECT_EQ(stop_signal(), SIGTERM) << "the first request stays";
}

// Each case in a fresh process, so no earlier request hides it.
TEST(StopSignalsDeathTest, EveryStopRequestIsRecorded) {
  // The threadsafe style runs the test binary anew for each child instead of only forking, so
  // requests recorded by the other test are not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    EXPECT_EXIT(
        {
          install_stop_signals();
          raise(signal_number);
          std::_Exit(stop_signal());
        },
        ::testing::ExitedWithCode(signal_number), "");
  }
  // No signal is raised here: a noted output failure alone is recorded as SIGPIPE.
  EXPECT_EXIT(
      {
        install_stop_signals();
        note_output_failure();
        std::_Exit(stop_signal());
      },
      ::testing::ExitedWithCode(SIGPIPE), "");
}

}  // namespace
}  // namespace korvex
