/// \file
/// The one-line strip of the conversation window that offers a found release: an icon, the updater's
/// status (at most two lines) and the update button. Hidden, taking no space, unless a release is on offer
/// or an installation runs.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace vexilo::shell {

class AppUpdate;

class AppUpdateBanner final : public QWidget {
    Q_OBJECT

  public:
    /// Shows `updater` (AppUpdate::shared() in the application), which outlives the banner.
    explicit AppUpdateBanner(AppUpdate& updater, QWidget* parent = nullptr);

    QLabel* iconLabel() const { return icon_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* updateButton() const { return button_; }

  private:
    void refresh();

    AppUpdate& updater_;
    QLabel* icon_;
    QLabel* status_;
    QPushButton* button_;
};

}  // namespace vexilo::shell
