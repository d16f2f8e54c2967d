/*
 * Builds the cards of the capture page and the captions page. Each control is bound to a settings
 * key through the view's string or boolean factory, with the fallback it shows when nothing is
 * stored. Every card is disabled while the controller is busy. The device pickers refill whenever
 * the controller reports a changed camera or microphone list. The returned cards are meant to be
 * passed to SettingsPage, which stacks them in order.
 */
#include "app/shell/settings/SettingsPages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/session/NativeAppController.h"
#include "app/shell/settings/ControlSection.h"
#include "app/shell/settings/ControlView.h"
#include "app/shell/settings/SettingControls.h"

namespace vexilo::shell {

namespace {

using session::NativeAppController;

// In each table the second text is what gets stored, and the first is only shown. A key's fallback
// should be one of its stored values, or the picker opens with nothing selected.
const std::vector<SettingEntry> callApplications = {
    {QStringLiteral("微信"), QStringLiteral("wechat")},
    {QStringLiteral("WhatsApp"), QStringLiteral("whatsapp")},
    {QStringLiteral("仅我的麦克风"), QStringLiteral("none")},
};
const std::vector<SettingEntry> captionPositions = {
    {QStringLiteral("全屏滚动"), QStringLiteral("full")},
    {QStringLiteral("下半屏"), QStringLiteral("lower")},
    {QStringLiteral("电影字幕 · 五行"), QStringLiteral("cinema")},
};
const std::vector<SettingEntry> captionColours = {
    {QStringLiteral("白色"), QStringLiteral("white")}, {QStringLiteral("黄色"), QStringLiteral("yellow")},
    {QStringLiteral("青色"), QStringLiteral("cyan")},  {QStringLiteral("绿色"), QStringLiteral("green")},
    {QStringLiteral("粉色"), QStringLiteral("pink")},
};
const std::vector<SettingEntry> voiceModes = {
    {QStringLiteral("原音"), QStringLiteral("original")},
    {QStringLiteral("翻译音"), QStringLiteral("translated")},
};
// The default female voice is stored as "default", the default male voice as "male".
const std::vector<SettingEntry> voiceStyles = {
    {QStringLiteral("实时克隆我的声音"), QStringLiteral("clone")},
    {QStringLiteral("中年男性"), QStringLiteral("mature_male")},
    {QStringLiteral("中年女性"), QStringLiteral("mature_female")},
    {QStringLiteral("默认男声"), QStringLiteral("male")},
    {QStringLiteral("默认女声"), QStringLiteral("default")},
};
const std::vector<SettingEntry> voiceDestinations = {
    {QStringLiteral("耳机试听译音"), QStringLiteral("preview")},
    {QStringLiteral("通话虚拟麦克风"), QStringLiteral("call")},
};

/// The first entry (stored as empty text), then each device's name → its id.
std::vector<SettingEntry> deviceEntries(const QString& first,
                                        const std::vector<media::MediaDevice>& devices) {
    // The first entry's empty value matches the device pickers' empty fallback, so an unset device
    // id selects this entry.
    std::vector<SettingEntry> entries{{first, QString()}};
    for (const auto& device : devices) {
        entries.push_back({QString::fromStdString(device.name), QString::fromStdString(device.id)});
    }
    return entries;
}

QLabel* secondaryText(const QString& text, bool captionFont) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    // The placeholder-text colour gives the label its dimmer, secondary look.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
    if (captionFont) {
        QFont font = label->font();
        // For example, a 13-point font becomes 11.05 points.
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
    }
    return label;
}

/// A card of `rows`, 12 apart, disabled while the controller is busy.
ControlSection* busyDisabledCard(NativeAppController& controller, const std::vector<QWidget*>& rows) {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (QWidget* row : rows) {
        layout->addWidget(row);
    }
    auto* card = new ControlSection(content);
    // The current busy state is applied at once, since busyChanged only reports later changes.
    card->setEnabled(!controller.busy());
    // Because the card is the connection's context, the connection ends when the card is
    // destroyed.
    QObject::connect(&controller, &NativeAppController::busyChanged, card,
                     [card, &controller] { card->setEnabled(!controller.busy()); });
    return card;
}

SettingPicker* devicePicker(ControlView& view, NativeAppController& controller, const char* key,
                            const QString& first,
                            const std::vector<media::MediaDevice>& (NativeAppController::*devices)() const,
                            void (NativeAppController::*changed)()) {
    // The member-function pointers let one helper serve both cameras and microphones, each with
    // its own list getter and change signal.
    auto* picker = new SettingPicker(controller, view.string(key, QString()),
                                     deviceEntries(first, (controller.*devices)()));
    QObject::connect(&controller, changed, picker, [picker, first, devices, &controller] {
        // setEntries re-reads the stored id. If that device has vanished, the picker selects
        // nothing rather than another device.
        picker->setEntries(deviceEntries(first, (controller.*devices)()));
    });
    return picker;
}

}  // namespace

std::vector<QWidget*> captureCards(ControlView& view, NativeAppController& controller) {
    auto* refreshRow = new QWidget;
    auto* refreshLayout = new QHBoxLayout(refreshRow);
    refreshLayout->setContentsMargins(0, 0, 0, 0);
    refreshLayout->addWidget(secondaryText(QStringLiteral("采集设备在下次开始时生效。"), true), 1);
    auto* refresh = new QPushButton(QStringLiteral("刷新设备"));
    // The button only asks the controller to look again. The new lists reach the pickers through
    // camerasChanged and microphonesChanged.
    QObject::connect(refresh, &QPushButton::clicked, &controller, &NativeAppController::refreshDevices);
    refreshLayout->addWidget(refresh);

    const std::vector<QWidget*> rows{
        labelledRow(QStringLiteral("通话应用"),
                    new SettingPicker(controller, view.string("remote_app", QStringLiteral("wechat")),
                                      callApplications)),
        labelledRow(QStringLiteral("摄像头"),
                    devicePicker(view, controller, "camera_id", QStringLiteral("系统默认"),
                                 &NativeAppController::cameras, &NativeAppController::camerasChanged)),
        labelledRow(
            QStringLiteral("麦克风"),
            devicePicker(view, controller, "microphone_id", QStringLiteral("自动选择物理麦克风"),
                         &NativeAppController::microphones, &NativeAppController::microphonesChanged)),
        refreshRow,
    };
    // All the capture rows, the refresh row included, share one card, so the whole card is
    // disabled while the controller is busy.
    return {busyDisabledCard(controller, rows)};
}

std::vector<QWidget*> captionCards(ControlView& view, NativeAppController& controller) {
    auto* switches = new QWidget;
    auto* switchLayout = new QHBoxLayout(switches);
    switchLayout->setContentsMargins(0, 0, 0, 0);
    switchLayout->setSpacing(16);
    switchLayout->addWidget(new SettingSwitch(controller, QStringLiteral("向对方显示原文"),
                                              view.boolean("show_remote_original")));
    switchLayout->addWidget(new SettingSwitch(controller, QStringLiteral("向对方显示译文"),
                                              view.boolean("show_remote_translation")));
    switchLayout->addStretch();

    // The label starts with the current status and is then updated on each
    // microphoneStatusChanged, with the label as the connection's context.
    auto* microphoneStatus = secondaryText(QString::fromStdString(controller.microphoneStatus()), false);
    QObject::connect(&controller, &NativeAppController::microphoneStatusChanged, microphoneStatus,
                     [microphoneStatus, &controller] {
                         microphoneStatus->setText(QString::fromStdString(controller.microphoneStatus()));
                     });

    // The caption card holds the two switches on one row, the caption area segments and the
    // caption colour picker.
    auto* captions = busyDisabledCard(
        controller,
        {switches,
         labelledRow(QStringLiteral("字幕区域"),
                     new SettingSegments(controller, view.string("caption_position", QStringLiteral("full")),
                                         captionPositions)),
         labelledRow(QStringLiteral("字幕颜色"),
                     new SettingPicker(controller, view.string("caption_color", QStringLiteral("white")),
                                       captionColours))});
    // The voice card is separate from the caption card but is disabled by the same busy state. It
    // ends with the microphone status line.
    auto* voice = busyDisabledCard(
        controller,
        {labelledRow(QStringLiteral("输出内容"),
                     new SettingSegments(controller, view.string("voice_mode", QStringLiteral("original")),
                                         voiceModes)),
         labelledRow(
             QStringLiteral("译音音色"),
             new SettingPicker(controller, view.string("voice_style", QStringLiteral("clone")), voiceStyles)),
         labelledRow(
             QStringLiteral("输出到"),
             new SettingPicker(controller, view.string("voice_destination", QStringLiteral("preview")),
                               voiceDestinations)),
         microphoneStatus});
    // The page stacks its cards in this order, captions first.
    return {captions, voice};
}

}  // namespace vexilo::shell
