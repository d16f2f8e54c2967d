/// \file
/// The account views the shell places, over one account state: the conversation window's header and account
/// area, and the settings window's account page. The program and the shell probe take them from here.
#pragma once

#include <QWidget>
#include <functional>

namespace vexilo::accountui {

class PlatformAccountState;

struct AccountViewFactories {
    std::function<QWidget*()> header;
    /// The panel with its title and without "完成", for the signed-out conversation window.
    std::function<QWidget*()> accountArea;
    /// The panel without title and "完成".
    std::function<QWidget*()> settingsPage;
};

/// `state` must outlive every view made.
AccountViewFactories accountViewFactories(PlatformAccountState& state);

/// Call before the QApplication is made (while the process has one thread), in every process that shows
/// membership pages: as root, where Chromium refuses its sandbox, the web engine runs without it.
void prepareWebEngineProcess();

}  // namespace vexilo::accountui
