// The team page's member menus: open a row's "管理" menu, choose one of its items as a user does; the open
// menu is the window "team-menu".
#include <QPointer>
#include <QToolButton>

#include "EventLoopWaits.h"
#include "ShellProbe.h"
#include "WaitUntil.h"
#include "app/account-ui/team/TeamSettingsView.h"
#include "app/shell/settings/TranslatorSettingsView.h"

namespace vexilo::probes {
namespace {

accountui::TeamSettingsView& shownTeamPage(const shell::TranslatorSettingsView* settings) {
    auto* page = settings != nullptr ? settings->findChild<accountui::TeamSettingsView*>() : nullptr;
    if (page == nullptr || !page->isVisible()) {
        throw ProbeFailure("the team page is not shown");
    }
    return *page;
}

}  // namespace

/// Waits until the shown team page's request, and the profile reload after a change, have ended.
void ShellProbe::waitTeam(const QString&) {
    // A change that ends the manager role closes the page meanwhile.
    const QPointer<accountui::TeamSettingsView> page = &shownTeamPage(settings_.get());
    if (!vexilo::testing::waitUntil([&page] { return !page || !page->model().busy(); })) {
        throw ProbeFailure("the team page is still busy");
    }
}

/// "N": opens the "管理" menu of the N-th row that has one (from 1) among the rows in view, below its button.
void ShellProbe::manage(const QString& argument) {
    accountui::TeamSettingsView* page = &shownTeamPage(settings_.get());
    bool number = false;
    const int row = argument.toInt(&number);
    const QList<QToolButton*> buttons = page->manageButtons();
    if (!number || row < 1 || row > buttons.size()) {
        throw ProbeFailure("no \"管理\" menu in row " + argument.toStdString());
    }
    QToolButton* button = buttons.at(row - 1);
    if (!button->isEnabled()) {
        throw ProbeFailure("the \"管理\" menu of row " + argument.toStdString() + " is disabled");
    }
    teamMenu_ = button->menu();
    teamMenu_->popup(button->mapToGlobal(QPoint(0, button->height())));
    settle();
}

/// The item shown as the argument in the open "管理" menu, chosen as a user does; the menu closes.
void ShellProbe::menuItem(const QString& argument) {
    QMenu* menu = qobject_cast<QMenu*>(teamMenuWindow());
    for (QAction* action : menu->actions()) {
        if (action->text() != argument) {
            continue;
        }
        if (!action->isEnabled()) {
            throw ProbeFailure("\"" + argument.toStdString() + "\" is disabled");
        }
        menu->close();
        action->trigger();
        settle();
        return;
    }
    throw ProbeFailure("the open menu has no item \"" + argument.toStdString() + "\"");
}

QWidget* ShellProbe::teamMenuWindow() const {
    if (!teamMenu_ || !teamMenu_->isVisible()) {
        throw ProbeFailure("no \"管理\" menu is open: run \"manage N\" first");
    }
    return teamMenu_;
}

}  // namespace vexilo::probes
