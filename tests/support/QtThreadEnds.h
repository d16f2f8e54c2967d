/// \file
/// The ends of Qt's threads that a test process waits for before the leak check at exit. QtCore deletes the
/// key that holds each thread's Qt data in a static destructor; a thread still ending by then never releases
/// its data, and the leak check that follows reports it lost.
#pragma once

namespace vexilo::testing {

/// Waits, up to 10 s, until no thread of a Qt thread pool is left in this process; for a program whose Qt
/// application has ended. The application's destructor returns once its pools' threads have finished their
/// work, but each ends a moment later.
void awaitPooledThreadsEnded();

/// Waits, up to 10 s, until Qt's D-Bus thread has ended; at exit, once the static destructor that ends it
/// has run. Every test-only program does this on its own (QtThreadsAtExit.cpp).
void awaitDBusThreadEnded();

}  // namespace vexilo::testing
