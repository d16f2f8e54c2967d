// The WhatsApp settings page and the tray menu's section over the integration with recording fakes of the
// overlay and the sidebar, on Qt's offscreen platform; a screenshot of each on a private X server.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include "IntegrationWorld.h"
#include "app/whatsapp/overlay-ui/WhatsAppDesktopMenuView.h"
#include "app/whatsapp/overlay-ui/WhatsAppDesktopSettingsView.h"

namespace vexilo::whatsapp {
namespace {

using testing::World;

// Returns the first descendant checkbox whose text is exactly text, or nullptr if none. The tests
// dereference the result directly, so the row must exist.
QCheckBox* box(QWidget& view, const char* text) {
    for (auto* candidate : view.findChildren<QCheckBox*>()) {
        if (candidate->text() == QString::fromUtf8(text))
            return candidate;
    }
    return nullptr;
}

bool hasLabel(QWidget& view, const char* text) {
    for (auto* label : view.findChildren<QLabel*>()) {
        if (label->text() == QString::fromUtf8(text))
            return true;
    }
    return false;
}

// Searches only the menu's top-level actions, not its submenus.
QAction* entry(QMenu& menu, const char* text) {
    for (auto* action : menu.actions()) {
        if (action->text() == QString::fromUtf8(text))
            return action;
    }
    return nullptr;
}

// Returns the text of the first checked action in the entry's submenu, or an empty string if none
// is checked. The entry must have a submenu.
QString checkedLanguage(QAction* submenuEntry) {
    for (auto* action : submenuEntry->menu()->actions()) {
        if (action->isChecked())
            return action->text();
    }
    return {};
}

// world is declared first, so the page and the section are built over its integration. "before"
// and "after" bracket the section so the tests can check it stays between them.
struct Views {
    World world;
    WhatsAppDesktopSettingsView page{*world.integration};
    QMenu menu;
    WhatsAppDesktopMenuView* section;
    Views() {
        menu.addAction("before");
        section = new WhatsAppDesktopMenuView(*world.integration, menu);
        menu.addAction("after");
    }
    // Takes the first combo box found under the page and dereferences it.
    QComboBox& pageLanguage() { return *page.findChild<QComboBox*>(); }
    QAction* currentAuto() { return entry(menu, "当前会话 · 自动翻译后发送"); }
    QAction* currentLanguage() { return entry(menu, "当前会话的发送语言"); }
    QAction* preview() { return entry(menu, "仅翻译并替换草稿（不发送）"); }
    QAction* menuCaptureEnter() { return entry(menu, "接管 Enter 翻译发送"); }
    // The section's first entry is the titled separator, so index 1 is the status line.
    QString statusLine() { return section->entries()[1]->text(); }
};

// 2 bracketing actions + 8 section entries + 1 request when untrusted gives 11. Rebuilding keeps
// that count and keeps "after" last, so the section replaces its own entries in place instead of
// appending.
TEST(WhatsAppDesktopViews, TheSectionKeepsItsPlaceAndOrder) {
    Views views;
    views.world.whatsapp.trust.trusted = false;
    views.section->rebuild();
    const auto actions = views.menu.actions();
    ASSERT_EQ(actions.size(), 2 + 8 + 1) << "untrusted adds the request";
    EXPECT_EQ(actions.front()->text(), "before");
    EXPECT_EQ(actions.back()->text(), "after");
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[1]->text(), QStringLiteral("WhatsApp 本体翻译"));
    EXPECT_EQ(actions[3]->text(), QStringLiteral("隐藏悬浮按钮与侧栏（Option ×3）"));
    EXPECT_EQ(actions[9]->text(), QStringLiteral("授权辅助功能…"));
    views.section->rebuild();
    EXPECT_EQ(views.menu.actions().size(), actions.size());
    EXPECT_EQ(views.menu.actions().back()->text(), "after");
}

TEST(WhatsAppDesktopViews, WithoutAChatTheCurrentChatControlsAreOffAndShowTheDefaults) {
    Views views;
    views.world.whatsapp.trust.trusted = true;
    views.world.integration->refresh();
    ASSERT_FALSE(views.world.integration->chatID());
    EXPECT_FALSE(views.currentAuto()->isEnabled());
    // With no chat, the current-chat checkbox shows the default-auto preference, which is on at
    // first.
    EXPECT_TRUE(views.currentAuto()->isChecked()) << "defaultAuto when missing";
    EXPECT_FALSE(views.currentLanguage()->isEnabled());
    EXPECT_EQ(checkedLanguage(views.currentLanguage()), QStringLiteral("英语"));
    EXPECT_EQ(views.pageLanguage().currentText(), QStringLiteral("英语"));

    (void)views.world.defaults.set(preference::kDefaultAuto, false);
    (void)views.world.defaults.set(preference::kDefaultLanguage, "ja");
    // The test rebuilds the section and refreshes the page itself before reading the new defaults.
    views.section->rebuild();
    views.page.refresh();
    EXPECT_FALSE(views.currentAuto()->isChecked());
    EXPECT_EQ(checkedLanguage(views.currentLanguage()), QStringLiteral("日语"));
    EXPECT_EQ(views.pageLanguage().currentText(), QStringLiteral("日语"));

    views.world.overlaySeesWhatsApp();
    ASSERT_TRUE(views.world.integration->chatID());
    // There is no explicit rebuild here: after events are processed, the entries are already
    // enabled for the new chat.
    QCoreApplication::processEvents();
    EXPECT_TRUE(views.currentAuto()->isEnabled());
    EXPECT_TRUE(views.currentLanguage()->isEnabled());
}

TEST(WhatsAppDesktopViews, BusyDisablesTheChoices) {
    Views views;
    views.world.whatsapp.trust.trusted = true;
    views.world.overlaySeesWhatsApp();
    QCoreApplication::processEvents();
    ASSERT_TRUE(views.preview()->isEnabled());
    views.world.overlay->isVoiceActive = true;
    // An active voice recording counts as busy once refresh runs.
    views.world.integration->refresh();
    QCoreApplication::processEvents();
    for (const char* row :
         {"接管 Enter，翻译后发送文字", "新会话默认自动翻译后发送", "原生语音生成后自动发送"}) {
        EXPECT_FALSE(box(views.page, row)->isEnabled()) << row;
    }
    EXPECT_FALSE(views.pageLanguage().isEnabled());
    // The enable switch stays usable while busy, so the feature can still be turned off.
    EXPECT_TRUE(box(views.page, "启用 WhatsApp 本体翻译")->isEnabled());
    EXPECT_FALSE(views.currentAuto()->isEnabled());
    EXPECT_FALSE(views.currentLanguage()->isEnabled());
    EXPECT_FALSE(views.preview()->isEnabled());
    EXPECT_FALSE(views.menuCaptureEnter()->isEnabled());
}

TEST(WhatsAppDesktopViews, SwitchingTheFeatureOffDisablesItsControlsAndSaysPaused) {
    Views views;
    views.world.overlaySeesWhatsApp();
    // Clicking the enable switch must reach the overlay, logged as "overlay disable".
    box(views.page, "启用 WhatsApp 本体翻译")->click();
    QCoreApplication::processEvents();
    EXPECT_NE(std::find(views.world.log.begin(), views.world.log.end(), "overlay disable"),
              views.world.log.end());
    EXPECT_FALSE(box(views.page, "启用 WhatsApp 本体翻译")->isChecked());
    EXPECT_FALSE(box(views.page, "接管 Enter，翻译后发送文字")->isEnabled());
    EXPECT_FALSE(views.menuCaptureEnter()->isEnabled());
    EXPECT_FALSE(views.currentAuto()->isEnabled());
    EXPECT_FALSE(views.currentLanguage()->isEnabled());
    // The paused status is shown whatever the trust state.
    EXPECT_EQ(views.statusLine(), QStringLiteral("WhatsApp 本体翻译已暂停")) << "even untrusted";
    EXPECT_TRUE(hasLabel(views.page, "WhatsApp 本体翻译已暂停"));
}

TEST(WhatsAppDesktopViews, TrustShowsItsSymbolTextRequestAndStatus) {
    Views views;
    views.world.whatsapp.trust.trusted = false;
    views.world.integration->refresh();
    views.page.refresh();
    views.section->rebuild();
    EXPECT_TRUE(hasLabel(views.page, "尚未获得辅助功能权限"));
    bool symbolShown = false;
    for (auto* label : views.page.findChildren<QLabel*>()) {
        symbolShown |= label->accessibleName() == QStringLiteral("exclamationmark.shield");
    }
    EXPECT_TRUE(symbolShown);
    EXPECT_EQ(views.statusLine(), QStringLiteral("请在辅助功能中允许 Vexilo"));
    EXPECT_EQ(views.section->entries().back()->text(), QStringLiteral("授权辅助功能…"));
    // Triggering the request entry must open settings, logged as "settings".
    views.section->entries().back()->trigger();
    EXPECT_NE(std::find(views.world.log.begin(), views.world.log.end(), "settings"), views.world.log.end());

    views.world.whatsapp.trust.trusted = true;
    views.page.refresh();
    views.section->rebuild();
    EXPECT_TRUE(hasLabel(views.page, "辅助功能已授权"));
    // Once trusted, the request entry is no longer built.
    EXPECT_EQ(entry(views.menu, "授权辅助功能…"), nullptr);
    EXPECT_EQ(views.statusLine(), QStringLiteral("就绪"));
}

TEST(WhatsAppDesktopViews, TheHideEntryReadsTheOppositeAtItsNextBuild) {
    Views views;
    // The hide entry's text flips only when the section is rebuilt.
    entry(views.menu, "隐藏悬浮按钮与侧栏（Option ×3）")->trigger();
    views.section->rebuild();
    EXPECT_NE(entry(views.menu, "显示悬浮按钮与侧栏（Option ×3）"), nullptr);
}

TEST(WhatsAppDesktopViews, ChoicesGoThroughTheIntegration) {
    Views views;
    views.world.whatsapp.trust.trusted = true;
    views.world.overlaySeesWhatsApp();
    QCoreApplication::processEvents();
    const std::string chat = *views.world.integration->chatID();
    views.pageLanguage().setCurrentIndex(views.pageLanguage().findText(QStringLiteral("法语")));
    // QComboBox emits activated only for user choices, so the test emits it by hand after
    // setCurrentIndex.
    emit views.pageLanguage().activated(views.pageLanguage().currentIndex());
    EXPECT_EQ(views.world.integration->defaultLanguage(), "fr");
    box(views.page, "原生语音生成后自动发送")->click();
    // The checkbox toggles, so one click turns native auto-send off from its on state.
    EXPECT_FALSE(views.world.integration->nativeAutoSend());
    for (auto* language : views.currentLanguage()->menu()->actions()) {
        if (language->text() == QStringLiteral("德语"))
            language->trigger();
    }
    EXPECT_EQ(views.world.integration->currentLanguage(), "de");
    QCoreApplication::processEvents();
    EXPECT_EQ(checkedLanguage(views.currentLanguage()), QStringLiteral("德语"))
        << "built again after the change";
    views.currentAuto()->trigger();
    // The per-chat auto flag is stored under kAutoPrefix followed by the chat id. Triggering flips
    // it to false, so it was on.
    EXPECT_EQ(views.world.defaults.boolean(std::string(preference::kAutoPrefix) + chat), false);
}

}  // namespace
}  // namespace vexilo::whatsapp
