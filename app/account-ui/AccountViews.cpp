/*
 * Builds the three account-view factories, each capturing the one account state by reference so
 * that every view it makes reads and changes that same state, and clears the web engine's sandbox
 * when the process runs as root.
 */
#include "app/account-ui/AccountViews.h"

#include <unistd.h>

#include <QtGlobal>

#include "app/account-ui/PlatformAccountHeader.h"
#include "app/account-ui/PlatformAccountPanel.h"

namespace vexilo::accountui {

AccountViewFactories accountViewFactories(PlatformAccountState& state) {
    return AccountViewFactories{
        .header = [&state] { return new PlatformAccountHeader(state); },
        .accountArea = [&state] { return new PlatformAccountPanel(state); },
        .settingsPage = [&state] { return new PlatformAccountPanel(false, false, state); },
    };
}

void prepareWebEngineProcess() {
    if (geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
}

}  // namespace vexilo::accountui
