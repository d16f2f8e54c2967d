/// \file
/// The controls of the settings pages, each bound to one key of the controller's settings: a pop-up picker,
/// a segmented picker and a switch. Each shows the stored value after every write and every settings change,
/// so a value the core refused snaps back.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QWidget>
#include <vector>

#include "app/shell/settings/SettingBinding.h"

class QButtonGroup;

namespace vexilo::session {
class NativeAppController;
}

namespace vexilo::shell {

/// An entry as shown, and the value stored when it is chosen.
struct SettingEntry {
    QString text;
    QString value;
};

class SettingPicker final : public QComboBox {
    Q_OBJECT

  public:
    SettingPicker(session::NativeAppController& controller, TextSetting setting,
                  std::vector<SettingEntry> entries, QWidget* parent = nullptr);

    /// Replaces the entries (a device list changed); a stored value matching none selects nothing.
    void setEntries(const std::vector<SettingEntry>& entries);

  private:
    void showStored();

    TextSetting setting_;
};

class SettingSegments final : public QWidget {
    Q_OBJECT

  public:
    SettingSegments(session::NativeAppController& controller, TextSetting setting,
                    const std::vector<SettingEntry>& entries, QWidget* parent = nullptr);

  private:
    void showStored();

    TextSetting setting_;
    QButtonGroup* group_;
};

class SettingSwitch final : public QCheckBox {
    Q_OBJECT

  public:
    SettingSwitch(session::NativeAppController& controller, const QString& label, BoolSetting setting,
                  QWidget* parent = nullptr);

  private:
    void showStored();

    BoolSetting setting_;
};

/// `control` after its label, as one row.
QWidget* labelledRow(const QString& label, QWidget* control);

}  // namespace vexilo::shell
