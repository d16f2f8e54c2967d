/// \file
/// The end of a probe whose Qt application has ended, before the leak check at exit.
#pragma once

namespace vexilo::testing {

/// Waits, up to 10 s, until no thread of a Qt thread pool is left in this process. The application's
/// destructor returns once its pools' threads have finished their work, but each ends a moment later and
/// holds its last reference to Qt's data of the thread until then: a leak check at exit within that moment
/// reports it lost.
void awaitPooledThreadsEnded();

}  // namespace vexilo::testing
