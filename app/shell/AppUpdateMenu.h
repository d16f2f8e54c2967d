/// \file
/// The update items of the tray menu: the offered release (while one is on offer), "检查更新…" and the
/// status line (while there is one). The actions follow the updater's state; the menu owner adds them.
#pragma once

#include <QList>
#include <QObject>

class QAction;
class QMenu;

namespace vexilo::shell {

class AppUpdate;

class AppUpdateMenu final : public QObject {
    Q_OBJECT

  public:
    /// Follows `updater` (AppUpdate::shared() in the application), which outlives the menu items.
    explicit AppUpdateMenu(AppUpdate& updater, QObject* parent = nullptr);

    /// The three items in menu order; hidden ones stay in place and show again when their state returns.
    QList<QAction*> actions() const { return {update_, check_, status_}; }
    /// Appends the three items to `menu`.
    void addTo(QMenu& menu) const;

  private:
    void refresh();

    AppUpdate& updater_;
    QAction* update_;
    QAction* check_;
    QAction* status_;
};

}  // namespace vexilo::shell
