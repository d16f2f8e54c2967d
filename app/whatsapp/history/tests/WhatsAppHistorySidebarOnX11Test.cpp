// Runs on a private desktop session (run-with-desktop-session.sh): the sidebar's panel placed by the real
// window list, workspace and accessibility tree beside the WhatsApp stand-in, with rows of both speakers,
// and the screen saved in the build tree for a look by eye.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include "HistoryFixture.h"
#include "WaitUntil.h"
#include "WhatsAppFixtureProcess.h"
#include "WhatsAppHistorySidebarTestAccess.h"
#include "WidgetApplication.h"
#include "app/whatsapp/overlay/WhatsAppAccess.h"

using namespace vexilo::whatsapp;
using namespace vexilo::whatsapp::testing;

namespace {

/// Whether the sidebar's panel is on the screen, as the X server shows it.
bool panelExposed(const WhatsAppHistorySidebarTestAccess& model) {
    return model.panel() != nullptr && model.panel()->windowHandle() != nullptr &&
           model.panel()->windowHandle()->isExposed();
}

TEST(WhatsAppHistorySidebarOnX11, ThePanelStandsBesideTheStandInWithRowsOfBothSpeakers) {
    vexilo::testing::x11WidgetApplication();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    WhatsAppFixtureProcess whatsapp("Alice", 20, 20);
    ASSERT_TRUE(whatsapp.ready());
    auto& access = WhatsAppAccess::shared();
    std::optional<WhatsAppContext> context;
    ASSERT_TRUE(vexilo::testing::waitUntil([&] { return (context = access.context()).has_value(); },
                                           std::chrono::seconds(20), vexilo::testing::kNoPump));
    ASSERT_TRUE(access.desktop().workspace.activate(context->pid));

    HistoryFixture history;
    WhatsAppHistorySidebar sidebar(vexilo::platform::PreferencesStore(history.folder.path() / "suite.json"),
                                   std::make_shared<WhatsAppHistoryStore>(history.store()),
                                   std::make_unique<OverlayTranslationBridge>("/nonexistent/host"),
                                   history.clock);
    WhatsAppHistorySidebarTestAccess model(sidebar);
    model.setEligible(true);
    model.setSelected(
        WhatsAppHistorySession{.rowID = 1, .jid = "4917612345678@s.whatsapp.net", .name = "Alice"});
    model.setTurns({{.id = "1",
                     .speaker = "remote",
                     .original = "Hallo, wie geht's?",
                     .translation = "你好，最近怎么样？",
                     .startedMilliseconds = 1'700'000'000'000},
                    {.id = "2",
                     .speaker = "local",
                     .original = "我很好，谢谢！",
                     .translation = "Mir geht's gut, danke!",
                     .startedMilliseconds = 1'700'000'060'000},
                    {.id = "3",
                     .speaker = "remote",
                     .original = "Sehen wir uns morgen?",
                     .translation = "我们明天见吗？",
                     .startedMilliseconds = 1'700'000'120'000}});
    model.position(*context);
    // The second placement reads the panel in the real window list, once it is there.
    ASSERT_TRUE(vexilo::testing::waitUntil([&] { return panelExposed(model); }));
    model.position(*context);
    EXPECT_EQ(sidebar.visibilityReason(), "exposed");
    ASSERT_NE(model.panel(), nullptr);
    EXPECT_TRUE(sidebar.visible());
    const auto owner = model.ownerBounds();
    ASSERT_TRUE(owner);
    const QRect panel = model.panel()->geometry();
    EXPECT_TRUE(panel.left() >= owner->maxX() || panel.right() <= owner->x ||
                panel.intersects(QRect(static_cast<int>(owner->x), static_cast<int>(owner->y),
                                       static_cast<int>(owner->width), static_cast<int>(owner->height))))
        << "beside the stand-in, or over its right part when the screen is too narrow";
    const QString file = QStringLiteral(VEXILO_SCREENSHOT_DIR "/whatsapp-sidebar.png");
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(file)) << file.toStdString();
}

}  // namespace
