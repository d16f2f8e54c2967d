/// \file
/// An accessibility tree for tests: the test builds applications, windows and elements, leaves any attribute
/// unreadable (absent), lets elements vanish, makes each write fail, and reads what was pressed and written.
/// Each read can advance a FakeClock, so walks with a deadline can be timed without sleeping. Reads and
/// writes through the tree interface may come from several threads, as the real tree's do.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

#include "platform/desktop/AccessibilityTree.h"
#include "vexilo/platform/FakeClock.h"

namespace vexilo::platform::desktop {

struct FakeElement {
    std::optional<AccessibleRole> role;
    std::optional<std::string> identifier;
    std::optional<std::string> title;
    std::optional<std::string> value;
    std::optional<std::string> description;
    std::optional<ScreenRect> frame;
    std::optional<bool> minimised;
    std::optional<bool> enabled;
    std::optional<std::int64_t> markedTextLength;
    /// The ids of the rows a table says it shows; absent: it does not say.
    std::optional<std::vector<int>> visibleRows;
    /// How far each read of this element advances the clock, on top of the tree's own cost.
    std::chrono::milliseconds readCost{0};
    bool childrenReadable = true;
    bool refusesPress = false;
    bool refusesValue = false;
    bool refusesFocus = false;
};

class FakeAccessibilityTree final : public AccessibilityTree {
  public:
    using Id = int;

    /// Every read advances `clock` (when given) by `perRead`.
    explicit FakeAccessibilityTree(FakeClock* clock = nullptr,
                                   std::chrono::milliseconds perRead = std::chrono::milliseconds(0));

    Id addApplication(pid_t pid);
    Id addWindow(Id application, FakeElement window);
    Id addChild(Id parent, FakeElement child);
    /// Lists an element that already has a parent as a child of `parent` too, as a broken tree can (a cycle
    /// when `parent` lies below it).
    void addExistingChild(Id parent, Id child) { nodes_.at(parent).children.push_back(child); }
    FakeElement& operator[](Id id) { return nodes_.at(id).element; }
    /// Changes an element while other threads may be reading the tree.
    void change(Id id, const std::function<void(FakeElement&)>& edit) {
        std::lock_guard guard(mutex_);
        edit(nodes_.at(id).element);
    }
    /// The element as the code under test would hold it.
    AccessibleElement element(Id id, std::chrono::milliseconds timeout = std::chrono::milliseconds(60)) const;
    /// Every read of the element and of its subtree now fails, as for an element that went away.
    void vanish(Id id) {
        std::lock_guard guard(mutex_);
        nodes_.at(id).vanished = true;
    }
    void setFocused(Id application, std::optional<Id> element) {
        std::lock_guard guard(mutex_);
        nodes_.at(application).focused = element;
    }
    void setWindowsReadable(Id application, bool readable) {
        nodes_.at(application).childrenReadable = readable;
    }

    /// How far each read advances the clock from now on.
    void setReadCost(std::chrono::milliseconds perRead) { perRead_ = perRead; }
    int reads() const { return reads_; }
    /// The time-out of the element handle through which the element was last read.
    std::optional<std::chrono::milliseconds> lastTimeout(Id id) const {
        std::lock_guard guard(mutex_);
        const auto found = lastTimeouts_.find(id);
        return found == lastTimeouts_.end() ? std::nullopt : std::optional(found->second);
    }
    const std::vector<Id>& presses() const { return presses_; }
    const std::vector<std::pair<Id, std::string>>& writtenValues() const { return writtenValues_; }
    const std::vector<Id>& focusRequests() const { return focusRequests_; }
    /// The timeouts of the application elements handed out, in order.
    const std::vector<std::chrono::milliseconds>& applicationTimeouts() const { return applicationTimeouts_; }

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
    struct Node {
        FakeElement element;
        std::optional<Id> parent;
        std::vector<Id> children;  // the windows, for an application
        bool childrenReadable = true;
        bool vanished = false;
        std::optional<pid_t> pid;   // applications only
        std::optional<Id> focused;  // applications only
    };
    /// The live node of an element, after counting the read; none when it is gone.
    const Node* read(const AccessibleElement& element);
    Id add(Id parent, FakeElement element);
    template <class T>
    std::optional<T> attribute(const AccessibleElement& element, std::optional<T> FakeElement::*member);
    std::optional<std::vector<AccessibleElement>> list(const AccessibleElement& element);

    FakeClock* clock_;
    std::chrono::milliseconds perRead_;
    std::map<Id, Node> nodes_;
    Id nextId_ = 1;
    std::atomic<int> reads_ = 0;
    mutable std::recursive_mutex mutex_;  // the interface's calls, from any thread
    std::vector<Id> presses_;
    std::vector<std::pair<Id, std::string>> writtenValues_;
    std::vector<Id> focusRequests_;
    std::vector<std::chrono::milliseconds> applicationTimeouts_;
    std::map<Id, std::chrono::milliseconds> lastTimeouts_;
};

}  // namespace vexilo::platform::desktop
