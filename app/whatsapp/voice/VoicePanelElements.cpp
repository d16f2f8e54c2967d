/*
 * Builds the voice panel's window and all of its child widgets in one call and returns them beside
 * the window that owns them. The window is held by the unique_ptr; every other widget is parented,
 * directly or through the content view, to that window, so Qt deletes them with it and the raw
 * pointers stay valid only as long as the window does. Frames are given from the content's
 * bottom-left corner with y growing upwards, and voicePanelRect turns them into Qt's top-left
 * form. The panel is left at the origin through moveVoicePanel until the placement code moves it.
 */
#include "app/whatsapp/voice/VoicePanelElements.h"

#include <QFontDatabase>
#include <QLabel>
#include <QTextEdit>

#include "app/whatsapp/voice/VoiceContentView.h"
#include "app/whatsapp/voice/VoicePanelPlacement.h"

namespace vexilo::whatsapp {

namespace {

// Takes the font by value, so the caller's font is untouched; only the pixel size and weight of
// the returned copy change.
QFont pixelFont(QFont font, int pixelSize, QFont::Weight weight) {
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// Parents the button to the content view, which then owns it; an empty tool tip is allowed, as the
// primary button passes one.
VoiceActionButton* button(QWidget& content, const QString& title, const QString& toolTip, QRect frame) {
    auto* made = new VoiceActionButton(title, &content);
    made->setToolTip(toolTip);
    made->setGeometry(frame);
    return made;
}

}  // namespace

QRect voicePanelRect(int x, int y, int width, int height) {
    // Flips the y axis using the content height: with content height H, the frame (18, 15, 85, 32)
    // has its top at H - 15 - 32 = H - 47.
    return {x, VoicePanel::kHeight - y - height, width, height};
}

VoicePanelElements buildVoicePanel(widgets::WindowPlatform& platform) {
    VoicePanelElements elements;
    elements.window = std::make_unique<VoicePanel>(platform);
    auto* content = new VoiceContentView(elements.window.get());
    // The content fills the whole panel, so voicePanelRect's use of kHeight as the content height
    // holds.
    content->setGeometry(0, 0, VoicePanel::kWidth, VoicePanel::kHeight);
    elements.content = content;

    elements.label = new QLabel(content);
    elements.label->setWordWrap(true);
    // Bottom edge 228 up, top edge 256: above the waveform (185 to 215) and the duration (190 to
    // 212).
    elements.label->setGeometry(voicePanelRect(18, 228, 364, 28));

    elements.transcript = new QTextEdit(content);
    elements.transcript->setReadOnly(true);
    elements.transcript->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    elements.transcript->setFont(pixelFont(elements.transcript->font(), 13, QFont::Normal));
    elements.transcript->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    elements.transcript->setLineWrapMode(QTextEdit::WidgetWidth);
    elements.transcript->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Spans 62 to 174 from the bottom, between the button row (15 to 47) and the waveform (185
    // up).
    elements.transcript->setGeometry(voicePanelRect(18, 62, 364, 112));

    elements.waveform = new VoiceWaveform(content);
    elements.waveform->setGeometry(voicePanelRect(18, 185, 272, 30));

    elements.duration = new QLabel(QStringLiteral("00:00"), content);
    elements.duration->setFont(
        pixelFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), 17, QFont::Medium));
    elements.duration->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Right of the waveform (x 18 to 290); this label ends at 382 = 18 + 364, the same right edge
    // as the status line and the text area.
    elements.duration->setGeometry(voicePanelRect(300, 190, 82, 22));

    // The four buttons share one row, 15 above the bottom and 85 wide, at x 18, 111, 204 and 297:
    // cancel, listen, attachment, then primary at the right.
    elements.primary = button(*content, QStringLiteral("完成录音"), {}, voicePanelRect(297, 15, 85, 32));
    elements.primary->setProminent(true);
    elements.window->setDefaultButton(elements.primary);
    elements.listen = button(*content, QStringLiteral("试听"), QStringLiteral("试听生成的克隆译音"),
                             voicePanelRect(111, 15, 85, 32));
    elements.cancelButton = button(*content, QStringLiteral("取消"),
                                   QStringLiteral("取消当前语音操作（Esc）"), voicePanelRect(18, 15, 85, 32));
    elements.attachment =
        button(*content, QStringLiteral("附件发送"), QStringLiteral("作为音频文件打开 WhatsApp 附件预览"),
               voicePanelRect(204, 15, 85, 32));
    // Until the first recording places it, the panel sits at the origin: the primary screen's bottom left.
    moveVoicePanel(*elements.window, {0, 0});
    // Moving the struct moves the unique_ptr; the raw child pointers go with it unchanged.
    return elements;
}

}  // namespace vexilo::whatsapp
