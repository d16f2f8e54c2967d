/*
 * Draws and handles the overlay's round send button. Each setter stores its flag and schedules a
 * repaint. Painting takes its colour from the owner's recording state, picks the symbol by
 * priority, and adds the badge and menu marker. A mouse press goes to the owner only while the
 * owner says the control is exposed.
 */
#include "app/whatsapp/overlay-ui/SendControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/whatsapp/overlay/SendControlOwner.h"
#include "app/widgets/SymbolIcons.h"

namespace vexilo::whatsapp {

namespace {
const QColor kRecordingRed(255, 59, 48);
const QColor kGreen = QColor::fromRgbF(0.1f, 0.64f, 0.47f);
/// The bottom-right corner that opens the menu, measured from the right and bottom edges.
constexpr double kMenuCornerWidth = 14;
constexpr double kMenuCornerHeight = 15;
}  // namespace

SendControl::SendControl(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSize, kSize);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleDescription(QStringLiteral("发送"));
}

void SendControl::setSendReady(bool sendReady) {
    sendReady_ = sendReady;
    update();
}

void SendControl::setBusy(bool busy) {
    busy_ = busy;
    update();
}

void SendControl::setAuto(bool automatic) {
    auto_ = automatic;
    update();
}

bool SendControl::recording() const {
    return owner_ != nullptr && owner_->isVoiceRecording();
}

std::string SendControl::symbol() const {
    // Busy takes priority over send-ready, and send-ready over the microphone or stop symbols.
    if (busy_)
        return "ellipsis";
    if (sendReady_)
        return "paperplane.fill";
    return recording() ? "stop.fill" : "mic.fill";
}

void SendControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(recording() ? kRecordingRed : kGreen);
    painter.drawEllipse(QRectF(rect()));

    widgets::symbolIcon(symbol(), Qt::white).paint(&painter, QRect(8, 9, 19, 18));

    if (auto_) {
        painter.setBrush(palette().color(QPalette::Window));
        // The badge is a 15 px disc in the top-left corner, filled with the window colour so it
        // stands out against the green.
        painter.drawEllipse(QRectF(0, 0, 15, 15));
        QFont badge = font();
        badge.setPixelSize(10);
        badge.setBold(true);
        painter.setFont(badge);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRectF(2, 1, 13, 13), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("译"));
        painter.setPen(Qt::NoPen);
    }

    // A small white triangle from x 26 to 33 and y 27 to 31, which lies inside the menu corner.
    QPainterPath marker;
    marker.moveTo(26, 27);
    marker.lineTo(33, 27);
    marker.lineTo(29.5, 31);
    marker.closeSubpath();
    painter.fillPath(marker, Qt::white);
}

void SendControl::mousePressEvent(QMouseEvent* event) {
    const bool left = event->button() == Qt::LeftButton;
    if ((!left && event->button() != Qt::RightButton) || owner_ == nullptr || !owner_->controlIsExposed()) {
        // Other buttons, no owner, or a hidden control: the press is ignored so it passes on to
        // the parent widget.
        event->ignore();
        return;
    }
    const QPointF at = event->position();
    // On the 36 px button, the corner is x > 22 and y > 21. A left click at (30, 28) opens the
    // menu; one at (18, 18) is the primary click.
    const bool inMenuCorner = at.x() > width() - kMenuCornerWidth && at.y() > height() - kMenuCornerHeight;
    if (left && !inMenuCorner) {
        owner_->performPrimaryClick();
    } else {
        // Right clicks anywhere, and left clicks in the corner, open the menu at the global cursor
        // position.
        owner_->showMenu(event->globalPosition().toPoint());
    }
}

}  // namespace vexilo::whatsapp
