/// \file
/// One Xlib connection of our own to the display named by DISPLAY: its protocol errors are recorded for the
/// caller to read instead of ending the process, and its loss becomes a state instead of exit(1).
#pragma once

#include <atomic>
#include <memory>

struct _XDisplay;

namespace vexilo::platform::desktop {

class XlibConnection {
  public:
    /// None without a display.
    static std::unique_ptr<XlibConnection> open();
    ~XlibConnection();
    XlibConnection(const XlibConnection&) = delete;
    XlibConnection& operator=(const XlibConnection&) = delete;

    _XDisplay* display() const { return display_; }
    /// Waits until the server has handled every request sent so far, then returns the code of the first
    /// protocol error since the last call (0 for none) and forgets it.
    int takeError();
    /// Whether the connection broke; every later call on it returns at once.
    bool lost() const { return lost_.load(); }

  private:
    explicit XlibConnection(_XDisplay* display);
    friend struct XlibErrorHooks;

    _XDisplay* display_;
    int firstError_ = 0;
    std::atomic<bool> lost_{false};
};

}  // namespace vexilo::platform::desktop
