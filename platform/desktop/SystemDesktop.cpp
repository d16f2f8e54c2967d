#include "platform/desktop/SystemDesktop.h"

#include "platform/desktop/AtspiAccessibilityTree.h"
#include "platform/desktop/SessionAccessibilityTrust.h"
#include "platform/desktop/X11WindowList.h"
#include "platform/desktop/X11Workspace.h"

namespace vexilo::platform::desktop {

// Made on first use and kept until the process ends: libatspi allows one owner per process.
AccessibilityTree& systemAccessibilityTree() {
    static auto* tree = new AtspiAccessibilityTree();
    return *tree;
}

AccessibilityTrust& systemAccessibilityTrust() {
    static auto* trust = new SessionAccessibilityTrust();
    return *trust;
}

Workspace& systemWorkspace() {
    static auto* workspace = new X11Workspace();
    return *workspace;
}

WindowList& systemWindowList() {
    static auto* windows = new X11WindowList();
    return *windows;
}

}  // namespace vexilo::platform::desktop
