/*
 * Builds the process-wide WhatsAppAccess, on first call, over the system accessibility tree,
 * trust, workspace, window list and clock.
 */
#include "app/whatsapp/overlay/WhatsAppAccess.h"
#include "platform/desktop/SystemDesktop.h"

namespace vexilo::whatsapp {

WhatsAppAccess& WhatsAppAccess::shared() {
    // The function-local static is initialised once. It is created with new and never deleted, so
    // no destructor runs at exit.
    static auto* access = new WhatsAppAccess(WhatsAppDesktop{
        .tree = platform::desktop::systemAccessibilityTree(),
        .trust = platform::desktop::systemAccessibilityTrust(),
        .workspace = platform::desktop::systemWorkspace(),
        .windows = platform::desktop::systemWindowList(),
        .clock = platform::SystemClock::shared(),
    });
    return *access;
}

}  // namespace vexilo::whatsapp
