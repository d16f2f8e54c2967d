/*
 * Builds the settings window around one ControlView, a window-level helper and a height fit, all
 * children of this widget. The pinning state is copied once at construction and then followed
 * through its signal, so the window floats from its first show. The view reports its content
 * height, and the fit applies that height to the window; the width stays fixed.
 */
#include "app/shell/settings/TranslatorSettingsView.h"

#include <QVBoxLayout>

#include "app/shell/windows/ConversationWindowLevel.h"
#include "app/shell/windows/ConversationWindowPinning.h"
#include "app/shell/windows/SettingsWindowFit.h"

namespace vexilo::shell {

namespace {
constexpr int windowWidth = 660;
}

TranslatorSettingsView::TranslatorSettingsView(session::NativeAppController& controller,
                                               AccountProfileSource& profile, SettingsPageFactories factories,
                                               ConversationWindowPinning& pinning,
                                               widgets::WindowPlatform& windowPlatform, QWidget* parent)
    : QWidget(parent),
      content_(new ControlView(controller, profile, std::move(factories))),
      level_(new ConversationWindowLevel(*this, windowPlatform, false)),
      fit_(new SettingsWindowFit(*this)) {
    setWindowTitle(QStringLiteral("设置"));
    setFixedWidth(windowWidth);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    // The stretch takes any leftover height below the content, so the view keeps its own height
    // when the window is taller.
    layout->addStretch();

    // The level is set before the connection, so a pin already on when the window opens applies
    // without waiting for a change.
    level_->setPinned(pinning.pinned());
    connect(&pinning, &ConversationWindowPinning::pinnedChanged, level_, &ConversationWindowLevel::setPinned);
    // Height changes go straight to the fit, which the tests read back as the window's fitted
    // height.
    connect(content_, &ControlView::windowHeightChanged, fit_, &SettingsWindowFit::setHeight);
}

}  // namespace vexilo::shell
