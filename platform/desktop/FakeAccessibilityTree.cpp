/*
 * Keeps every node in one ordered map keyed by id, with applications as parentless roots that
 * carry a pid. Each interface call takes the recursive mutex and resolves its handle through read,
 * which counts the read, advances the clock and rejects elements that have a vanished ancestor.
 * The call then answers from the node's FakeElement, so an absent field and a gone element both
 * come back absent. Writes are recorded in order, and setValue also changes the stored value.
 */
#include "platform/desktop/FakeAccessibilityTree.h"

namespace vexilo::platform::desktop {

namespace {
// The fake's handle is the node id; identity is its text, so copies compare equal.
std::shared_ptr<const void> idHandle(int id) {
    return std::make_shared<const int>(id);
}
}  // namespace

FakeAccessibilityTree::FakeAccessibilityTree(FakeClock* clock, std::chrono::milliseconds perRead)
    : clock_(clock), perRead_(perRead) {}

FakeAccessibilityTree::Id FakeAccessibilityTree::add(Id parent, FakeElement element) {
    // Ids start at 1 and are counted across applications and elements alike. The parent must
    // already exist: at throws std::out_of_range, though by then the new node is already in the
    // map.
    Id id = nextId_++;
    Node& node = nodes_[id];
    node.element = std::move(element);
    node.parent = parent;
    nodes_.at(parent).children.push_back(id);
    return id;
}

FakeAccessibilityTree::Id FakeAccessibilityTree::addApplication(pid_t pid) {
    // No parent is set, and that is what ends the ancestor walk in read and in setFocus.
    Id id = nextId_++;
    nodes_[id].pid = pid;
    return id;
}

FakeAccessibilityTree::Id FakeAccessibilityTree::addWindow(Id application, FakeElement window) {
    // Only an absent role gets the default; a role the test gave is kept, even one that is not a
    // window.
    if (!window.role)
        window.role = AccessibleRole::window;
    return add(application, std::move(window));
}

FakeAccessibilityTree::Id FakeAccessibilityTree::addChild(Id parent, FakeElement child) {
    return add(parent, std::move(child));
}

AccessibleElement FakeAccessibilityTree::element(Id id, std::chrono::milliseconds timeout) const {
    // Id 7 with the default time-out gives the text "fake:7" and 60 ms.
    return {"fake:" + std::to_string(id), idHandle(id), timeout};
}

const FakeAccessibilityTree::Node* FakeAccessibilityTree::read(const AccessibleElement& element) {
    // The read is counted and charged before the handle is checked, so even a read that fails
    // advances reads() and the clock.
    ++reads_;
    if (clock_ != nullptr && perRead_.count() > 0)
        clock_->advance(perRead_);
    const int* id = element.handle<int>();
    if (id == nullptr)
        return nullptr;
    // Recorded even when the node then turns out to be vanished or unknown.
    lastTimeouts_[*id] = element.timeout();
    if (const auto node = nodes_.find(*id);
        clock_ != nullptr && node != nodes_.end() && node->second.element.readCost.count() > 0) {
        clock_->advance(node->second.element.readCost);
    }
    // Follows parent links only, which add sets once, so a cycle built with addExistingChild
    // cannot loop here. With child 3 in window 2 of application 1, vanish(2) makes a read of 3
    // fail at the second step. An id with no node ends the loop at once and fails.
    for (auto at = nodes_.find(*id); at != nodes_.end();) {
        if (at->second.vanished)
            return nullptr;
        if (!at->second.parent)
            return &nodes_.at(*id);
        at = nodes_.find(*at->second.parent);
    }
    return nullptr;
}

template <class T>
std::optional<T> FakeAccessibilityTree::attribute(const AccessibleElement& element,
                                                  std::optional<T> FakeElement::*member) {
    std::lock_guard guard(mutex_);
    const Node* node = read(element);
    if (node == nullptr)
        return std::nullopt;
    return node->element.*member;
}

std::optional<std::vector<AccessibleElement>> FakeAccessibilityTree::list(const AccessibleElement& element) {
    std::lock_guard guard(mutex_);
    const Node* node = read(element);
    // Both flags must allow the read: the node's, set by setWindowsReadable, and the element's
    // own. Each child handle inherits the parent's time-out.
    if (node == nullptr || !node->childrenReadable || !node->element.childrenReadable)
        return std::nullopt;
    std::vector<AccessibleElement> elements;
    for (Id child : node->children)
        elements.push_back(this->element(child, element.timeout()));
    return elements;
}

std::optional<AccessibleElement> FakeAccessibilityTree::application(
    pid_t pid, std::chrono::milliseconds messagingTimeout) {
    std::lock_guard guard(mutex_);
    // Counted as a read, but it does not go through read, so it neither advances the clock nor
    // records lastTimeout.
    ++reads_;
    // The map is ordered, so when two live applications share one pid, the lower id wins.
    for (const auto& [id, node] : nodes_) {
        if (node.pid == pid && !node.vanished) {
            applicationTimeouts_.push_back(messagingTimeout);
            return element(id, messagingTimeout);
        }
    }
    return std::nullopt;
}

std::optional<std::vector<AccessibleElement>> FakeAccessibilityTree::windows(
    const AccessibleElement& application) {
    return list(application);
}

std::optional<std::vector<AccessibleElement>> FakeAccessibilityTree::children(
    const AccessibleElement& element) {
    return list(element);
}

std::optional<std::size_t> FakeAccessibilityTree::childCount(const AccessibleElement& element) {
    std::lock_guard guard(mutex_);
    const Node* node = read(element);
    if (node == nullptr || !node->childrenReadable || !node->element.childrenReadable)
        return std::nullopt;
    return node->children.size();
}

std::optional<std::vector<AccessibleElement>> FakeAccessibilityTree::children(
    const AccessibleElement& element, std::size_t first, std::size_t count) {
    std::lock_guard guard(mutex_);
    const Node* node = read(element);
    if (node == nullptr || !node->childrenReadable || !node->element.childrenReadable)
        return std::nullopt;
    std::vector<AccessibleElement> elements;
    // With five children, first 3 and count 10 give the children at indexes 3 and 4. A first past
    // the end gives an empty list, not absent.
    for (std::size_t index = first; index < node->children.size() && elements.size() < count; ++index) {
        elements.push_back(this->element(node->children[index], element.timeout()));
    }
    return elements;
}

std::optional<std::vector<AccessibleElement>> FakeAccessibilityTree::visibleRows(
    const AccessibleElement& element) {
    std::lock_guard guard(mutex_);
    const Node* node = read(element);
    // Ignores both children-readable flags, and turns the listed row ids into handles without
    // checking that they exist.
    if (node == nullptr || !node->element.visibleRows)
        return std::nullopt;
    std::vector<AccessibleElement> rows;
    for (Id row : *node->element.visibleRows)
        rows.push_back(this->element(row, element.timeout()));
    return rows;
}

std::optional<AccessibleRole> FakeAccessibilityTree::role(const AccessibleElement& element) {
    return attribute(element, &FakeElement::role);
}
std::optional<std::string> FakeAccessibilityTree::identifier(const AccessibleElement& element) {
    return attribute(element, &FakeElement::identifier);
}
std::optional<std::string> FakeAccessibilityTree::title(const AccessibleElement& element) {
    return attribute(element, &FakeElement::title);
}
std::optional<std::string> FakeAccessibilityTree::value(const AccessibleElement& element) {
    return attribute(element, &FakeElement::value);
}
std::optional<std::string> FakeAccessibilityTree::description(const AccessibleElement& element) {
    return attribute(element, &FakeElement::description);
}
std::optional<ScreenRect> FakeAccessibilityTree::frame(const AccessibleElement& element) {
    return attribute(element, &FakeElement::frame);
}
std::optional<bool> FakeAccessibilityTree::minimised(const AccessibleElement& window) {
    return attribute(window, &FakeElement::minimised);
}
std::optional<bool> FakeAccessibilityTree::enabled(const AccessibleElement& element) {
    return attribute(element, &FakeElement::enabled);
}
std::optional<std::int64_t> FakeAccessibilityTree::markedTextLength(const AccessibleElement& element) {
    return attribute(element, &FakeElement::markedTextLength);
}

std::optional<AccessibleElement> FakeAccessibilityTree::focusedElement(const AccessibleElement& application) {
    std::lock_guard guard(mutex_);
    const Node* node = read(application);
    // The focused id is not checked here; a vanished focused element fails only when it is read.
    if (node == nullptr || !node->focused)
        return std::nullopt;
    return element(*node->focused, application.timeout());
}

bool FakeAccessibilityTree::press(const AccessibleElement& element) {
    std::lock_guard guard(mutex_);
    const Node* node = read(element);
    if (node == nullptr || node->element.refusesPress)
        return false;
    // A non-null node from read means the handle held an int.
    presses_.push_back(*element.handle<int>());
    return true;
}

bool FakeAccessibilityTree::setValue(const AccessibleElement& element, const std::string& text) {
    std::lock_guard guard(mutex_);
    const Node* node = read(element);
    if (node == nullptr || node->element.refusesValue)
        return false;
    int id = *element.handle<int>();
    writtenValues_.emplace_back(id, text);
    // Stored back, so a later value() reads the written text.
    nodes_.at(id).element.value = text;
    return true;
}

bool FakeAccessibilityTree::setFocus(const AccessibleElement& element) {
    std::lock_guard guard(mutex_);
    const Node* node = read(element);
    if (node == nullptr || node->element.refusesFocus)
        return false;
    int id = *element.handle<int>();
    focusRequests_.push_back(id);
    // Every application ancestor takes the id as its focus. For child 3 in window 2 of application
    // 1: window 2 has no pid; application 1 has one and gets focused 3; the walk then stops at 1,
    // which has no parent.
    for (Id at = id; nodes_.at(at).parent; at = *nodes_.at(at).parent) {
        if (nodes_.at(*nodes_.at(at).parent).pid)
            nodes_.at(*nodes_.at(at).parent).focused = id;
    }
    return true;
}

}  // namespace vexilo::platform::desktop
