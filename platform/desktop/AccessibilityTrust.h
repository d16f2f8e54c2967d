/// \file
/// Whether other applications' accessibility trees can be read from here, and turning that on.
#pragma once

namespace vexilo::platform::desktop {

class AccessibilityTrust {
  public:
    virtual ~AccessibilityTrust() = default;
    /// Without prompting: whether the session's accessibility bus answers and accessibility is enabled.
    virtual bool isTrusted() = 0;
    /// Asks the session to enable accessibility; whether the request was accepted.
    virtual bool enable() = 0;
};

}  // namespace vexilo::platform::desktop
