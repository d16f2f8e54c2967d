/*
 * Shows the overlay's quota notice and its failure alert. A notice is shown only while WhatsApp is
 * frontmost and has a context. Its signature (chat plus text and voice availability) must differ
 * from the last one shown, so repeats stay hidden until resetQuotaSignature clears it. The notice
 * window is made on first use. It is placed above the button, or above the microphone when there
 * is no button. A single-shot timer hides it after five seconds.
 */
#include "app/whatsapp/overlay-ui/OverlayNoticeWindows.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "app/whatsapp/overlay/OverlayController.h"
#include "app/whatsapp/overlay/OverlayFrame.h"

namespace vexilo::whatsapp {

namespace {
using namespace std::chrono_literals;
constexpr auto kQuotaNoticeShown = 5s;
/// Between the button's top and the notice.
constexpr double kNoticeGap = 12;

// Spells each flag into the signature, so a change in either availability makes a new signature.
const char* text(bool value) {
    return value ? "true" : "false";
}

double primaryScreenHeight() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry().height() : 0;
}
}  // namespace

OverlayNoticeWindows::OverlayNoticeWindows(widgets::WindowPlatform& platform, OverlayStatusFile statusFile)
    : platform_(platform), statusFile_(std::move(statusFile)) {
    quotaTimeout_.setSingleShot(true);
    quotaTimeout_.setInterval(kQuotaNoticeShown);
    QObject::connect(&quotaTimeout_, &QTimer::timeout, [this] { orderQuotaOut(); });
}

OverlayNoticeWindows::~OverlayNoticeWindows() = default;

QString OverlayNoticeWindows::quotaText() const {
    return quotaLabel_ != nullptr ? quotaLabel_->text() : QString();
}

void OverlayNoticeWindows::makeQuotaWindow() {
    quotaWindow_ = std::make_unique<OverlayPanel>(platform_, OverlayPanel::Kind::notice);
    quotaWindow_->resize(kNoticeWidth, kNoticeHeight);
    quotaWindow_->setAutoFillBackground(true);
    quotaLabel_ = new QLabel(quotaWindow_.get());
    quotaLabel_->setWordWrap(true);
    // Insets the label 12 px on each side and 8 px above and below: 12 + 356 + 12 = 380 wide and 8
    // + 48 + 8 = 64 high, which is the notice's size.
    quotaLabel_->setGeometry(12, 8, 356, 48);
}

void OverlayNoticeWindows::showQuotaNotice(const OverlayController& controller, const std::string& message) {
    const auto& context = controller.context();
    const auto frontmost = controller.access().desktop().workspace.frontmostApplication();
    // Returns without a notice when there is no context, no frontmost application, or when
    // WhatsApp is not in front.
    if (!context || !frontmost || frontmost->bundle != WhatsAppAccess::kBundleID)
        return;
    std::string signature =
        context->chat + text(controller.textAvailable()) + text(controller.voiceAvailable());
    if (signature == quotaSignature_)
        return;
    quotaSignature_ = std::move(signature);

    if (!quotaWindow_)
        makeQuotaWindow();
    quotaLabel_->setText(QString::fromStdString(message));
    // Without either frame, the window keeps its last position, or its default one on the first
    // notice.
    const auto anchor = context->buttonFrame ? context->buttonFrame : context->microphoneFrame;
    if (anchor) {
        const double height = primaryScreenHeight();
        const auto button = overlayFrame(*anchor, height);
        // Right-aligned with the button, just above it (in the panels' bottom-left form).
        const platform::desktop::ScreenRect notice{std::max(0.0, button.maxX() - kNoticeWidth),
                                                   button.maxY() + kNoticeGap, kNoticeWidth, kNoticeHeight};
        const auto onScreen = overlayFrame(notice, height);
        quotaWindow_->move(static_cast<int>(std::lround(onScreen.x)),
                           static_cast<int>(std::lround(onScreen.y)));
    }
    quotaWindow_->show();
    quotaWindow_->raise();
    // start() restarts a running timer, so the five seconds count from the latest notice.
    quotaTimeout_.start();
}

void OverlayNoticeWindows::orderQuotaOut() {
    quotaTimeout_.stop();
    if (quotaWindow_)
        quotaWindow_->hide();
}

void OverlayNoticeWindows::showAlert(const std::string& message) {
    QMessageBox alert;
    alert.setText(QStringLiteral("WhatsApp 悬浮翻译"));
    alert.setInformativeText(QString::fromStdString(message));
    alert.addButton(QStringLiteral("知道了"), QMessageBox::AcceptRole);
    // exec() runs the box modally and returns only once the button is pressed.
    alert.exec();
}

}  // namespace vexilo::whatsapp
