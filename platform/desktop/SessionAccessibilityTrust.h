/// \file
/// Accessibility trust on a Linux session: the session bus's accessibility bus launcher (org.a11y.Bus) hands
/// out a bus that answers, and its org.a11y.Status "IsEnabled" property is true.
#pragma once

#include <mutex>
#include <string>

#include "platform/desktop/AccessibilityTrust.h"

typedef struct _GDBusConnection GDBusConnection;

namespace vexilo::platform::desktop {

class SessionAccessibilityTrust final : public AccessibilityTrust {
  public:
    ~SessionAccessibilityTrust() override;
    bool isTrusted() override;
    /// Sets "IsEnabled" to true.
    bool enable() override;

  private:
    bool accessibilityBusAnswers(GDBusConnection* session);

    std::mutex lock_;
    std::string checkedAddress_;  // the accessibility bus last reached
    GDBusConnection* checkedBus_ = nullptr;
};

}  // namespace vexilo::platform::desktop
