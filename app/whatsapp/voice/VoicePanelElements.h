/// \file
/// The voice panel and its elements as their owner, the voice-message controller, holds them: built once,
/// laid out, titled and ordered; the controller changes only texts, enabled and hidden states and the text
/// area's height.
#pragma once

#include <QRect>
#include <memory>

#include "app/whatsapp/voice/VoiceActionButton.h"
#include "app/whatsapp/voice/VoicePanel.h"
#include "app/whatsapp/voice/VoiceWaveform.h"

class QLabel;
class QTextEdit;

namespace vexilo::whatsapp {

class VoiceContentView;

struct VoicePanelElements {
    std::unique_ptr<VoicePanel> window;
    VoiceContentView* content = nullptr;
    QLabel* label = nullptr;          ///< the status line
    QTextEdit* transcript = nullptr;  ///< the read-only text area, scrolling itself
    VoiceWaveform* waveform = nullptr;
    QLabel* duration = nullptr;
    VoiceActionButton* primary = nullptr;
    VoiceActionButton* listen = nullptr;
    VoiceActionButton* cancelButton = nullptr;
    VoiceActionButton* attachment = nullptr;
};

/// The panel and its elements, hidden, at the origin (the primary screen's bottom-left corner); sticky
/// through `platform`, which outlives them.
VoicePanelElements buildVoicePanel(widgets::WindowPlatform& platform);

/// The content rectangle of a frame given from the content's bottom-left corner, y growing upwards.
QRect voicePanelRect(int x, int y, int width, int height);

}  // namespace vexilo::whatsapp
