/*
 * Three widgets wrap a TextSetting or BoolSetting. On a user action each one writes through the
 * binding and then re-reads the stored value. Each also re-reads whenever the controller emits
 * settingsChanged, so the widget shows what was actually stored. Programmatic updates of the
 * pickers run under a QSignalBlocker, so listeners to the combo box's own signals see no change
 * from them. labelledRow wraps any of these controls in a labelled row.
 */
#include "app/shell/settings/SettingControls.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/session/NativeAppController.h"

namespace vexilo::shell {

namespace {

/// A device name on one line (names come from drivers and may hold line breaks).
QString oneLine(const QString& text) {
    QString line = text;
    // Only line feeds and carriage returns are replaced, so a "\r\n" pair becomes two spaces.
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return line;
}

}  // namespace

SettingPicker::SettingPicker(session::NativeAppController& controller, TextSetting setting,
                             std::vector<SettingEntry> entries, QWidget* parent)
    : QComboBox(parent), setting_(std::move(setting)) {
    // Long device names are cut in the closed picker instead of widening the window.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The closed picker reserves room for 18 characters, whatever the longest entry is.
    setMinimumContentsLength(18);
    connect(this, &QComboBox::activated, this, [this](int index) {
        // The item data holds the entry's stored value, not its shown text.
        setting_.set(itemData(index).toString());
        // Re-reading at once shows the stored value even if the controller kept the old one.
        showStored();
    });
    connect(&controller, &session::NativeAppController::settingsChanged, this, &SettingPicker::showStored);
    setEntries(entries);
}

void SettingPicker::setEntries(const std::vector<SettingEntry>& entries) {
    const QSignalBlocker quiet(this);
    // Clearing and refilling happen under the blocker, so the picker emits no index change while
    // it passes through an empty list.
    clear();
    for (const SettingEntry& entry : entries) {
        addItem(oneLine(entry.text), entry.value);
    }
    showStored();
}

void SettingPicker::showStored() {
    const QSignalBlocker quiet(this);
    // findData returns -1 when no entry matches, which leaves the picker showing no selection.
    setCurrentIndex(findData(setting_.value()));
}

SettingSegments::SettingSegments(session::NativeAppController& controller, TextSetting setting,
                                 const std::vector<SettingEntry>& entries, QWidget* parent)
    : QWidget(parent), setting_(std::move(setting)), group_(new QButtonGroup(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const SettingEntry& entry : entries) {
        auto* segment = new QPushButton(entry.text);
        segment->setCheckable(true);
        // The stored value rides on a dynamic property, which both the click handler and
        // showStored compare against.
        segment->setProperty("settingValue", entry.value);
        group_->addButton(segment);
        layout->addWidget(segment);
    }
    connect(group_, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* segment) {
        setting_.set(segment->property("settingValue").toString());
        showStored();
    });
    connect(&controller, &session::NativeAppController::settingsChanged, this, &SettingSegments::showStored);
    showStored();
}

void SettingSegments::showStored() {
    const QString stored = setting_.value();
    // Exclusive groups cannot show "none chosen", which an unknown stored value needs.
    group_->setExclusive(false);
    for (QAbstractButton* segment : group_->buttons()) {
        segment->setChecked(segment->property("settingValue").toString() == stored);
    }
    // Exclusivity is switched back on so that a user's click again unchecks the other segments.
    group_->setExclusive(true);
}

SettingSwitch::SettingSwitch(session::NativeAppController& controller, const QString& label,
                             BoolSetting setting, QWidget* parent)
    : QCheckBox(label, parent), setting_(std::move(setting)) {
    // clicked fires only on user interaction, not on the setChecked in showStored, so re-reading
    // causes no write loop.
    connect(this, &QCheckBox::clicked, this, [this](bool on) {
        setting_.set(on);
        showStored();
    });
    connect(&controller, &session::NativeAppController::settingsChanged, this, &SettingSwitch::showStored);
    showStored();
}

void SettingSwitch::showStored() {
    setChecked(setting_.value());
}

QWidget* labelledRow(const QString& label, QWidget* control) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new QLabel(label));
    layout->addWidget(control, 1);
    // The control takes the row's label as its accessible name, because the separate QLabel is not
    // tied to it.
    control->setAccessibleName(label);
    return row;
}

}  // namespace vexilo::shell
