// Runs on a private X server (run-with-xvfb.sh): the WhatsApp settings page and the tray menu's section over
// the integration with fakes, drawn by the real platform plugin, saved in the build tree for a look by eye.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>

#include "IntegrationWorld.h"
#include "app/whatsapp/overlay-ui/WhatsAppDesktopMenuView.h"
#include "app/whatsapp/overlay-ui/WhatsAppDesktopSettingsView.h"

namespace {

class ScreenshotOnX11 : public vexilo::testing::X11ApplicationFirst, public ::testing::Test {};

void settle() {
    for (int round = 0; round < 30; ++round)
        QApplication::processEvents();
}

TEST_F(ScreenshotOnX11, SettingsPageAndMenuSection) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    vexilo::whatsapp::testing::World world;
    world.whatsapp.trust.trusted = false;
    world.overlaySeesWhatsApp();

    vexilo::whatsapp::WhatsAppDesktopSettingsView page(*world.integration);
    page.resize(620, page.sizeHint().height());
    page.show();
    settle();
    const QString pageFile = QStringLiteral(VEXILO_SCREENSHOT_DIR "/whatsapp-settings.png");
    EXPECT_TRUE(page.grab().save(pageFile)) << pageFile.toStdString();

    QMenu menu;
    new vexilo::whatsapp::WhatsAppDesktopMenuView(*world.integration, menu);
    menu.popup(QPoint(40, 40));
    settle();
    ASSERT_TRUE(menu.isVisible());
    const QString menuFile = QStringLiteral(VEXILO_SCREENSHOT_DIR "/whatsapp-menu-section.png");
    EXPECT_TRUE(menu.grab().save(menuFile)) << menuFile.toStdString();
    menu.hide();
}

}  // namespace
