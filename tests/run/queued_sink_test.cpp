// The queue between a walk on a thread of its own and the thread that takes
// its conclusions: every one arrives, in order, however far the walk runs
// ahead; a taker that goes away never leaves the walk waiting.
#include "run/queued_sink.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <thread>

namespace korvex {
namespace {

// More than the queue holds, so that the walk waits for room many times.
constexpr int kFiles = 5000;

void walk_files(QueuedSink& queue, int count) {
  for (int i = 0; i < count; ++i) queue.unreadable(std::to_string(i).c_str(), i + 1);
  queue.finish();
}

TEST(QueuedSink, EveryConclusionArrivesInWalkOrder) {
  QueuedSink queue;
  std::thread walk(walk_files, std::ref(queue), kFiles);
  int next = 0;
  std::deque<QueuedFile> taken;
  while (queue.take(taken)) {
    for (const QueuedFile& file : taken) {
      ASSERT_EQ(file.path, std::to_string(next));
      EXPECT_EQ(file.error, next + 1);
      ++next;
    }
    taken.clear();
  }
  walk.join();
  EXPECT_EQ(next, kFiles);
}

TEST(QueuedSink, AClosedQueueNeverHoldsTheWalkBack) {
  QueuedSink queue;
  std::thread walk(walk_files, std::ref(queue), kFiles);
  std::deque<QueuedFile> taken;
  ASSERT_TRUE(queue.take(taken));
  queue.close();  // the walk, waiting for room or not, runs to its end
  walk.join();
  taken.clear();
  EXPECT_FALSE(queue.take(taken));
  EXPECT_TRUE(taken.empty()) << "what came after the close was dropped";
}

}  // namespace
}  // namespace korvex
