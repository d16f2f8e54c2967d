/// \file
/// The lock of libpulse's threaded main loop as a scope, shared by the backend's files and the virtual
/// microphone's daemon.
#pragma once

#include <pulse/thread-mainloop.h>

namespace vexilo::platform::audio {

/// Holds the main loop's lock. On the loop's own thread, whose callbacks already hold it, it does nothing.
class LoopLock {
  public:
    explicit LoopLock(pa_threaded_mainloop* loop)
        : loop_(pa_threaded_mainloop_in_thread(loop) != 0 ? nullptr : loop) {
        if (loop_ != nullptr) {
            pa_threaded_mainloop_lock(loop_);
        }
    }
    ~LoopLock() {
        if (loop_ != nullptr) {
            pa_threaded_mainloop_unlock(loop_);
        }
    }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

  private:
    pa_threaded_mainloop* loop_;  // null on the loop thread
};

}  // namespace vexilo::platform::audio
