/// \file
/// The lock of libpulse's threaded main loop as a scope, shared by the backend's files and the virtual
/// microphone's daemon.
#pragma once

#include <pulse/thread-mainloop.h>

namespace vexilo::platform::audio {

/// Holds the main loop's lock; never taken on the loop's own thread, whose callbacks already hold it.
class LoopLock {
  public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

  private:
    pa_threaded_mainloop* loop_;
};

}  // namespace vexilo::platform::audio
