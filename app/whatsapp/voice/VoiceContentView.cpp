/*
 * Fills the panel's whole area with the palette's window colour on each paint.
 */
#include "app/whatsapp/voice/VoiceContentView.h"

#include <QPainter>

namespace vexilo::whatsapp {

void VoiceContentView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
}

}  // namespace vexilo::whatsapp
