#include "app/whatsapp/voice/VoicePanel.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QKeyEvent>

#include "app/widgets/WindowPlatform.h"

namespace vexilo::whatsapp {

VoicePanel::VoicePanel(widgets::WindowPlatform& platform)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      platform_(platform) {
    setWindowTitle(QStringLiteral("翻译语音"));
    setFixedSize(kWidth, kHeight);
}

bool VoicePanel::event(QEvent* event) {
    if (event->type() == QEvent::Show) {
        // The workspace state belongs to the native window, which a show may have made anew.
        platform_.setOnAllWorkspaces(*this, true);
    }
    return QWidget::event(event);
}

void VoicePanel::keyPressEvent(QKeyEvent* event) {
    const bool plain = event->modifiers() == Qt::NoModifier;
    if (plain && event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    if (plain && event->key() == Qt::Key_Return && defaultButton_ != nullptr) {
        if (!event->isAutoRepeat())
            defaultButton_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VoicePanel::closeEvent(QCloseEvent* event) {
    // Hidden by its owner, never closed: a close request means cancel.
    event->ignore();
    cancel();
}

void VoicePanel::cancel() {
    if (onCancel)
        onCancel();
}

}  // namespace vexilo::whatsapp
