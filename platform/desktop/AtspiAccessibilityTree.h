/// \file
/// The accessibility tree over AT-SPI 2 (libatspi), on the session's accessibility bus. Every call is one
/// job on the worker thread, so a reader on one thread waits for one call of another, never for a walk.
#pragma once

#include <map>
#include <memory>

#include "platform/desktop/AccessibilityTree.h"
#include "platform/desktop/AtspiWorker.h"

typedef struct _AtspiAccessible AtspiAccessible;

namespace vexilo::platform::desktop {

class AtspiAccessibilityTree final : public AccessibilityTree {
  public:
    AtspiAccessibilityTree();
    ~AtspiAccessibilityTree() override;

    std::optional<AccessibleElement> application(pid_t pid,
                                                 std::chrono::milliseconds messagingTimeout) override;
    std::optional<std::vector<AccessibleElement>> windows(const AccessibleElement& application) override;
    std::optional<std::vector<AccessibleElement>> children(const AccessibleElement& element) override;
    std::optional<std::size_t> childCount(const AccessibleElement& element) override;
    std::optional<std::vector<AccessibleElement>> children(const AccessibleElement& element,
                                                           std::size_t first, std::size_t count) override;
    std::optional<std::vector<AccessibleElement>> visibleRows(const AccessibleElement& element) override;
    std::optional<AccessibleRole> role(const AccessibleElement& element) override;
    std::optional<std::string> identifier(const AccessibleElement& element) override;
    std::optional<std::string> title(const AccessibleElement& element) override;
    std::optional<std::string> value(const AccessibleElement& element) override;
    std::optional<std::string> description(const AccessibleElement& element) override;
    std::optional<ScreenRect> frame(const AccessibleElement& element) override;
    std::optional<bool> minimised(const AccessibleElement& window) override;
    std::optional<bool> enabled(const AccessibleElement& element) override;
    std::optional<std::int64_t> markedTextLength(const AccessibleElement& element) override;
    std::optional<AccessibleElement> focusedElement(const AccessibleElement& application) override;
    bool press(const AccessibleElement& element) override;
    bool setValue(const AccessibleElement& element, const std::string& text) override;
    bool setFocus(const AccessibleElement& element) override;

  private:
    void setUp();
    AccessibleElement wrap(AtspiAccessible* accessible, std::chrono::milliseconds timeout);
    template <class T>
    std::optional<T> onElement(const AccessibleElement& element,
                               std::function<std::optional<T>(AtspiAccessible*)> work);
    std::optional<std::vector<AccessibleElement>> childrenOf(const AccessibleElement& element,
                                                             bool windowsOnly);

    std::unique_ptr<AtspiWorker> worker_;
    /// Drops a remembered application element after a call through it failed.
    void forgetApplication(AtspiAccessible* application);

    bool ready_ = false;                              // worker thread only
    std::map<pid_t, AtspiAccessible*> applications_;  // worker thread only: found applications (references)
};

}  // namespace vexilo::platform::desktop
