/// \file
/// The signals that end a camera host (SIGTERM, SIGINT), blocked in the calling thread before any other
/// thread starts, so that every thread leaves them to the one that waits for them; SIGPIPE is ignored, as a
/// client that vanished mid-write is no reason to stop.
#pragma once

#include <csignal>

namespace vexilo::camera {

/// Blocks SIGTERM and SIGINT, ignores SIGPIPE; returns the blocked set for sigwait or signalfd.
inline sigset_t blockQuitSignals() {
    sigset_t quitting;
    sigemptyset(&quitting);
    sigaddset(&quitting, SIGTERM);
    sigaddset(&quitting, SIGINT);
    pthread_sigmask(SIG_BLOCK, &quitting, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return quitting;
}

}  // namespace vexilo::camera
