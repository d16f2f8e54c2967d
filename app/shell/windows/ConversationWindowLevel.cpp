/*
 * Keeps a top-level window's stays-on-top and all-workspaces states in step with the pinned flag.
 * The constructor and both setters reapply both states through the WindowPlatform. The event
 * filter reapplies the workspace state on each Show. The window owns this object, and
 * joinsAllSpaces takes effect only while the window is pinned.
 */
#include "app/shell/windows/ConversationWindowLevel.h"

#include <QEvent>
#include <QWidget>

#include "app/widgets/WindowPlatform.h"

namespace vexilo::shell {

ConversationWindowLevel::ConversationWindowLevel(QWidget& window, widgets::WindowPlatform& platform,
                                                 bool joinsAllSpaces)
    : QObject(&window), window_(window), platform_(platform), joinsAllSpaces_(joinsAllSpaces) {
    window_.installEventFilter(this);
    apply();
}

void ConversationWindowLevel::setPinned(bool pinned) {
    pinned_ = pinned;
    apply();
}

void ConversationWindowLevel::setJoinsAllSpaces(bool joinsAllSpaces) {
    joinsAllSpaces_ = joinsAllSpaces;
    apply();
}

bool ConversationWindowLevel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Show) {
        // The workspace state belongs to the native window, which a show may have made anew.
        platform_.setOnAllWorkspaces(window_, pinned_ && joinsAllSpaces_);
    }
    // The event is passed on unchanged, so the window still shows.
    return QObject::eventFilter(watched, event);
}

void ConversationWindowLevel::apply() {
    platform_.setStaysOnTop(window_, pinned_);
    platform_.setOnAllWorkspaces(window_, pinned_ && joinsAllSpaces_);
}

}  // namespace vexilo::shell
