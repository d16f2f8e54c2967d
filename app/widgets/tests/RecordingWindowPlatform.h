/// \file
/// A window platform that applies the stays-on-top hint as the desktop one does and records every call.
#pragma once

#include <QWidget>
#include <vector>

#include "app/widgets/WindowPlatform.h"

namespace vexilo::widgets::testing {

class RecordingWindowPlatform final : public WindowPlatform {
  public:
    struct Call {
        bool staysOnTop;  ///< which call: stays-on-top or all-workspaces
        bool value;
        friend bool operator==(const Call&, const Call&) = default;
    };

    void setStaysOnTop(QWidget& window, bool staysOnTop) override {
        calls.push_back({true, staysOnTop});
        WindowPlatform::desktop().setStaysOnTop(window, staysOnTop);
    }
    void setOnAllWorkspaces(QWidget&, bool onAll) override {
        calls.push_back({false, onAll});
        onAllWorkspaces = onAll;
    }

    std::vector<Call> calls;
    bool onAllWorkspaces = false;
};

}  // namespace vexilo::widgets::testing
