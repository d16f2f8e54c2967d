/// \file
/// The update items as QActions over the updater's state.
#include "app/shell/AppUpdateMenu.h"

#include <QAction>
#include <QMenu>

#include "app/shell/update/AppUpdate.h"

namespace vexilo::shell {

// The actions are parented to this object, so they live as long as it does. The menu they are
// added to does not own them.
AppUpdateMenu::AppUpdateMenu(AppUpdate& updater, QObject* parent)
    : QObject(parent),
      updater_(updater),
      update_(new QAction(this)),
      check_(new QAction(QStringLiteral("检查更新…"), this)),
      status_(new QAction(this)) {
    // The status line is text, not a command.
    status_->setEnabled(false);
    // Same 85 % caption size as the banner's status label.
    QFont caption = status_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    status_->setFont(caption);

    connect(update_, &QAction::triggered, this, [this] { updater_.install(); });
    connect(check_, &QAction::triggered, this, [this] { updater_.check(true); });
    connect(&updater_, &AppUpdate::changed, this, &AppUpdateMenu::refresh);
    // Sets visibility and texts before the first changed signal.
    refresh();
}

void AppUpdateMenu::addTo(QMenu& menu) const {
    // All three actions are appended, hidden ones included, so they reappear in place when refresh
    // makes them visible.
    menu.addActions(actions());
}

void AppUpdateMenu::refresh() {
    const bool busy = updater_.busy();
    const auto& release = updater_.release();
    update_->setVisible(release.has_value());
    if (release) {
        // While busy, the item shows the updater's status instead of the offer. For example,
        // version "1.2" and build 34 give "更新至 1.2（34）…".
        update_->setText(busy ? updater_.status()
                              : QStringLiteral("更新至 ") + release->version + QStringLiteral("（") +
                                    QString::number(release->build) + QStringLiteral("）…"));
    }
    // Checking and installing are both blocked while an installation runs.
    update_->setEnabled(!busy);
    check_->setEnabled(!busy);
    // The status item is shown only when the status text is non-empty.
    status_->setVisible(!updater_.status().isEmpty());
    status_->setText(updater_.status());
}

}  // namespace vexilo::shell
