/*
 * Raises the default stack size for new pthreads by rewriting the current default attributes, and
 * leaves a default that is already large enough alone.
 */
#include "platform/thread_stacks.h"

#include <pthread.h>

namespace korvex {

void reserve_thread_stacks(size_t bytes) {
  pthread_attr_t attributes;
  if (pthread_getattr_default_np(&attributes) != 0) return;
  size_t size = 0;
  if (pthread_attr_getstacksize(&attributes, &size) == 0 && size < bytes &&
      pthread_attr_setstacksize(&attributes, bytes) == 0) {
    pthread_setattr_default_np(&attributes);
  }
  pthread_attr_destroy(&attributes);
}

}  // namespace korvex
