/// \file
/// This session's desktop: the accessibility bus, the X display's window manager and window list. Each is
/// made on first use and kept for the process; without a display or an accessibility bus they find nothing.
#pragma once

#include "platform/desktop/AccessibilityTree.h"
#include "platform/desktop/AccessibilityTrust.h"
#include "platform/desktop/WindowList.h"
#include "platform/desktop/Workspace.h"

namespace vexilo::platform::desktop {

AccessibilityTree& systemAccessibilityTree();
AccessibilityTrust& systemAccessibilityTrust();
Workspace& systemWorkspace();
WindowList& systemWindowList();

}  // namespace vexilo::platform::desktop
