/// \file
/// Another application's accessibility tree: its windows and their elements, what each element says about
/// itself, and the few things we do to them (press, set a value, move the focus). Every read that fails,
/// for whatever reason, reads as absent; no call throws.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/ScreenRect.h"

namespace vexilo::platform::desktop {

enum class AccessibleRole {
    window,
    button,
    text,
    staticText,
    heading,
    scrollArea,
    list,
    table,
    outline,
    other
};

/// One element of a tree. Two elements are equal exactly when they denote the same object of the
/// application. An element remembers the messaging time-out of the application element it was reached from;
/// every call on it waits for the application at most that long.
class AccessibleElement {
  public:
    AccessibleElement(std::string identity, std::shared_ptr<const void> handle,
                      std::chrono::milliseconds timeout)
        : identity_(std::move(identity)), handle_(std::move(handle)), timeout_(timeout) {}

    const std::string& identity() const { return identity_; }
    std::chrono::milliseconds timeout() const { return timeout_; }
    /// From now on every call on this element waits for the application at most `timeout`.
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    /// The backend's own object; only the backend that made the element reads it.
    template <class T>
    const T* handle() const {
        return static_cast<const T*>(handle_.get());
    }

    friend bool operator==(const AccessibleElement& a, const AccessibleElement& b) {
        return a.identity_ == b.identity_;
    }

  private:
    std::string identity_;
    std::shared_ptr<const void> handle_;
    std::chrono::milliseconds timeout_;
};

class AccessibilityTree {
  public:
    virtual ~AccessibilityTree() = default;

    /// The application element of the process `pid`, whose calls (and those of every element reached
    /// from it) wait at most `messagingTimeout`; absent when no application of that process is known.
    virtual std::optional<AccessibleElement> application(pid_t pid,
                                                         std::chrono::milliseconds messagingTimeout) = 0;

    virtual std::optional<std::vector<AccessibleElement>> windows(const AccessibleElement& application) = 0;
    virtual std::optional<std::vector<AccessibleElement>> children(const AccessibleElement& element) = 0;
    virtual std::optional<std::size_t> childCount(const AccessibleElement& element) = 0;
    /// The children from index `first`, at most `count` of them (fewer when the element has fewer).
    virtual std::optional<std::vector<AccessibleElement>> children(const AccessibleElement& element,
                                                                   std::size_t first, std::size_t count) = 0;
    /// The rows a table or list shows on screen, when it says so itself; absent when it does not.
    virtual std::optional<std::vector<AccessibleElement>> visibleRows(const AccessibleElement& element) = 0;
    virtual std::optional<AccessibleRole> role(const AccessibleElement& element) = 0;
    virtual std::optional<std::string> identifier(const AccessibleElement& element) = 0;
    virtual std::optional<std::string> title(const AccessibleElement& element) = 0;
    virtual std::optional<std::string> value(const AccessibleElement& element) = 0;
    virtual std::optional<std::string> description(const AccessibleElement& element) = 0;
    virtual std::optional<ScreenRect> frame(const AccessibleElement& element) = 0;
    virtual std::optional<bool> minimised(const AccessibleElement& window) = 0;
    virtual std::optional<bool> enabled(const AccessibleElement& element) = 0;
    /// The length of the text an input method is composing in the element.
    virtual std::optional<std::int64_t> markedTextLength(const AccessibleElement& element) = 0;
    /// The element of the application that has the keyboard focus.
    virtual std::optional<AccessibleElement> focusedElement(const AccessibleElement& application) = 0;

    /// Each answers whether the application accepted it.
    virtual bool press(const AccessibleElement& element) = 0;
    virtual bool setValue(const AccessibleElement& element, const std::string& text) = 0;
    virtual bool setFocus(const AccessibleElement& element) = 0;
};

}  // namespace vexilo::platform::desktop
