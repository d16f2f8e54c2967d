/// \file
/// Trust, workspace and window list for tests: each answers what the test set and records what was asked.
#pragma once

#include <map>

#include "platform/desktop/AccessibilityTrust.h"
#include "platform/desktop/WindowList.h"
#include "platform/desktop/Workspace.h"

namespace vexilo::platform::desktop {

// Answers trusted as the test set it; enable only counts the request and answers true without
// changing trusted.
class FakeAccessibilityTrust final : public AccessibilityTrust {
  public:
    bool trusted = true;
    int enableRequests = 0;
    bool isTrusted() override { return trusted; }
    bool enable() override {
        ++enableRequests;
        return true;
    }
};

class FakeWorkspace final : public Workspace {
  public:
    std::vector<RunningApplication> running;
    std::optional<RunningApplication> frontmost;
    std::vector<pid_t> activated;
    std::vector<std::pair<pid_t, ScreenRect>> raised;
    /// (window, sibling) of every orderAbove.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> orderedAbove;

    // Keeps only exact bundle matches, in the order the test listed them.
    std::vector<RunningApplication> runningApplications(std::string_view bundle) override {
        std::vector<RunningApplication> matching;
        for (const auto& application : running) {
            if (application.bundle == bundle)
                matching.push_back(application);
        }
        return matching;
    }
    std::optional<RunningApplication> frontmostApplication() override { return frontmost; }
    // Each of these records its arguments and answers true; running and frontmost stay as they
    // are.
    bool activate(pid_t pid) override {
        activated.push_back(pid);
        return true;
    }
    bool raiseWindow(pid_t pid, const ScreenRect& frame) override {
        raised.emplace_back(pid, frame);
        return true;
    }
    bool orderAbove(std::uint32_t window, std::uint32_t sibling) override {
        orderedAbove.emplace_back(window, sibling);
        return true;
    }
    // Answers an empty pointer; both callbacks are dropped and never called.
    std::unique_ptr<WorkspaceNotices> watch(std::function<void()>, std::function<void()>) override {
        return {};
    }
};

class FakeWindowList final : public WindowList {
  public:
    // Starts as an empty list, not absent; setting it to nullopt makes the listing fail.
    std::optional<std::vector<WindowInfo>> windows = std::vector<WindowInfo>{};
    std::optional<std::vector<WindowInfo>> onScreenWindows() override { return windows; }
};

}  // namespace vexilo::platform::desktop
