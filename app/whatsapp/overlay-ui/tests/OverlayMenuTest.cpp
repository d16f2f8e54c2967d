// The overlay's menu and its actions over the recording fakes and the fake WhatsApp, on Qt's offscreen
// platform.
#include <gtest/gtest.h>

#include <QMenu>

#include "ControllerRig.h"
#include "WidgetApplication.h"
#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"

using namespace vexilo::whatsapp;
using namespace vexilo::whatsapp::testing;
using namespace std::chrono_literals;

namespace {

/// Each row as "title|checked|enabled", a submenu's rows after it with "  " before; "-" a separator.
std::vector<std::string> listed(const std::vector<OverlayMenuRow>& rows, const std::string& indent = "") {
    // Each level of children gets two more spaces, so a language under the submenu reads as "
    // title|on|enabled".
    std::vector<std::string> lines;
    for (const auto& row : rows) {
        if (row.separator) {
            lines.push_back(indent + "-");
            continue;
        }
        lines.push_back(indent + row.title + "|" + (row.checked ? "on" : "off") + "|" +
                        (row.enabled ? "enabled" : "disabled"));
        for (auto& child : listed(row.children, indent + "  "))
            lines.push_back(std::move(child));
    }
    return lines;
}

// Only this level is searched, not the children. A missing title throws, so the test fails instead
// of holding a reference to nothing.
const OverlayMenuRow& row(const std::vector<OverlayMenuRow>& rows, const std::string& title) {
    for (const auto& candidate : rows) {
        if (candidate.title == title)
            return candidate;
    }
    throw std::out_of_range(title);
}

// Base classes are built in the order listed, so WidgetApplicationFirst is set up before
// ControllerRig and torn down after it.
struct MenuRig : vexilo::testing::WidgetApplicationFirst, ControllerRig {
    explicit MenuRig(bool start = true) : ControllerRig(start) {}
};

// With the overlay paused there is no context. The menu then holds only the status line, a
// separator, the Return entry in its inactive form and the resume entry.
TEST(OverlayMenu, WithoutAContextOnlyTheStatusTheEnterItemAndPause) {
    MenuRig rig;
    rig.controller->setEnabled(false);
    ASSERT_FALSE(rig.controller->context());
    EXPECT_EQ(listed(rig.controller->menuRows()),
              (std::vector<std::string>{std::string(OverlayController::kInitialMessage) + "|off|disabled",
                                        "-", "接管 Enter 翻译发送（当前未启用）|off|enabled",
                                        "恢复悬浮控件|off|enabled"}));
}

// Seven top-level rows plus 14 language rows: status, auto, the language submenu, preview, a
// separator, Return and pause. The submenu's rows sit at indices 3 to 16. makeMenu must build the
// same shape as real actions.
TEST(OverlayMenu, WithAContextTheChatsSettingsAndItsLanguages) {
    MenuRig rig;
    ASSERT_TRUE(rig.controller->context());
    const auto lines = listed(rig.controller->menuRows());
    ASSERT_EQ(lines.size(), 7U + 14U);
    EXPECT_EQ(lines[1], "自动翻译后发送|on|enabled");
    EXPECT_EQ(lines[2], "当前聊天的发送语言|off|enabled");
    EXPECT_EQ(lines[3], "  英语|on|enabled");
    EXPECT_EQ(lines[16], "  越南语|off|enabled");
    EXPECT_EQ(lines[17], "仅翻译并替换草稿（不发送）|off|disabled") << "no send button under the draft";
    EXPECT_EQ(lines[18], "-");
    EXPECT_EQ(lines[19], "接管 Enter 翻译发送|on|enabled");
    EXPECT_EQ(lines[20], "暂停悬浮控件|off|enabled");

    const auto menu = rig.controller->makeMenu();
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 7);
    EXPECT_TRUE(actions[1]->isCheckable() && actions[1]->isChecked());
    ASSERT_NE(actions[2]->menu(), nullptr);
    EXPECT_EQ(actions[2]->menu()->actions().size(), 14);
    EXPECT_TRUE(actions[4]->isSeparator());
    EXPECT_FALSE(actions[0]->isEnabled());
}

// The hanging host keeps a translation open, so the controller stays busy. While it is busy,
// toggling auto and choosing a language store nothing, and the chat keeps "en". Advancing the
// clock 50 s and waiting up to 15 s lets the controller become idle before teardown.
TEST(OverlayMenu, ABusyTranslationDisablesTheChatItems) {
    MenuRig rig;
    rig.whatsapp.showSend();
    rig.setDraft("你好");
    rig.refresh();
    StubHost host("hang");
    rig.controller->prepareReturnAction()();
    ASSERT_TRUE(rig.controller->busy());
    const auto rows = rig.controller->menuRows();
    EXPECT_FALSE(row(rows, "自动翻译后发送").enabled);
    EXPECT_FALSE(row(rows, "当前聊天的发送语言").children.front().enabled);
    EXPECT_FALSE(row(rows, "仅翻译并替换草稿（不发送）").enabled);
    rig.controller->toggleAuto();
    rig.controller->selectLanguage("ja");
    EXPECT_EQ(rig.defaults.value(std::string(preference::kAutoPrefix) + kChat), std::nullopt);
    EXPECT_EQ(rig.controller->languageFor(kChat), "en");
    rig.advance(50s);
    ASSERT_TRUE(waitUntil([&] { return !rig.controller->busy(); }, std::chrono::seconds(15)));
}

// With the default auto on, the first toggle stores an explicit false for this chat and raises the
// epoch. The second toggle stores true rather than erasing the key.
TEST(OverlayMenu, AutoStoresTheExplicitOppositeOfTheEffectiveValue) {
    MenuRig rig;
    (void)rig.defaults.set(preference::kDefaultAuto, true);
    const auto epoch = rig.controller->epoch();
    row(rig.controller->menuRows(), "自动翻译后发送").action();
    EXPECT_EQ(rig.defaults.boolean(std::string(preference::kAutoPrefix) + kChat), false);
    EXPECT_GT(rig.controller->epoch(), epoch);
    rig.controller->toggleAuto();
    EXPECT_EQ(rig.defaults.boolean(std::string(preference::kAutoPrefix) + kChat), true);
}

// Another chat's stored "fr" and the global default stay untouched. After settling, the submenu
// row at index 3 is the chosen one and is checked.
TEST(OverlayMenu, ALanguageIsChosenForThisChatOnly) {
    MenuRig rig;
    (void)rig.defaults.set(std::string(preference::kLanguagePrefix) + "desktop:other", "fr");
    const auto rows = rig.controller->menuRows();
    const auto& languages = row(rows, "当前聊天的发送语言").children;
    std::find_if(languages.begin(), languages.end(), [](const auto& item) {
        return item.title == "日语";
    })->action();
    EXPECT_EQ(rig.controller->languageFor(kChat), "ja");
    EXPECT_EQ(rig.controller->languageFor("desktop:other"), "fr");
    EXPECT_EQ(rig.defaults.value(preference::kDefaultLanguage), std::nullopt);
    rig.settle();
    EXPECT_EQ(listed(row(rig.controller->menuRows(), "当前聊天的发送语言").children)[3], "日语|on|enabled");
}

// Turning the takeover off keeps the hook running but makes prepareReturnAction empty. The last
// part stops the hook and makes its restart fail. Switching on then retries once, raises one
// alert, mirrors it as the last message and writes diagnostics.
TEST(OverlayMenu, TheEnterTakeoverSwitchesOffKeepingTheHookAndOnAgain) {
    MenuRig rig;
    ASSERT_TRUE(rig.hook->active);
    rig.controller->toggleEnter();
    EXPECT_EQ(rig.defaults.boolean(preference::kCaptureEnter), false);
    EXPECT_TRUE(rig.hook->active) << "the hook stays; its provider lets Return through";
    EXPECT_FALSE(rig.controller->prepareReturnAction());
    EXPECT_EQ(row(rig.controller->menuRows(), "接管 Enter 翻译发送").checked, false);

    rig.controller->toggleEnter();
    EXPECT_EQ(rig.defaults.boolean(preference::kCaptureEnter), true);
    EXPECT_TRUE(rig.notices->alerts.empty());

    // Switched on while the hook cannot run: it is tried once more, and the failure is told.
    rig.hook->stop();
    rig.hook->startSucceeds = false;
    const int starts = rig.hook->starts;
    const int written = rig.notices->diagnostics;
    rig.controller->toggleEnter();
    EXPECT_EQ(rig.hook->starts, starts + 1);
    EXPECT_EQ(
        rig.notices->alerts,
        std::vector<std::string>{"无法接管 Enter。请检查本工具的辅助功能权限；当前请点击悬浮按钮发送。"});
    EXPECT_EQ(rig.controller->lastMessage(), rig.notices->alerts.front());
    EXPECT_GT(rig.notices->diagnostics, written);
    EXPECT_EQ(row(rig.controller->menuRows(), "接管 Enter 翻译发送（当前未启用）").checked, false);
}

TEST(OverlayMenu, PauseHidesAtOnceAndResumeShowsAgain) {
    MenuRig rig;
    // Applying the current context first makes the panel visible, so the pause has something to
    // hide.
    rig.controller->applyContext(rig.controller->context(), std::nullopt, rig.controller->epoch(),
                                 std::nullopt);
    ASSERT_TRUE(rig.panel->visible);
    row(rig.controller->menuRows(), "暂停悬浮控件").action();
    EXPECT_FALSE(rig.panel->visible);
    EXPECT_FALSE(rig.hook->active);
    EXPECT_FALSE(rig.controller->context()) << "the refresh of a paused overlay drops the context";
    EXPECT_EQ(row(rig.controller->menuRows(), "恢复悬浮控件").enabled, true);
    rig.controller->toggleEnabled();
    rig.settle();
    EXPECT_TRUE(rig.hook->active);
    EXPECT_TRUE(rig.controller->context());
}

// Two triple-Option presses. The first hides the panel and calls the state callback at least once.
// The second shows the panel again, and the next refresh restores the context.
TEST(OverlayMenu, TripleOptionHidesAndShowsTheButton) {
    MenuRig rig;
    int changes = 0;
    rig.controller->setOnStateChanged([&] { ++changes; });
    rig.hook->didTripleOption();
    EXPECT_FALSE(rig.panel->visible);
    EXPECT_EQ(rig.controller->lastMessage(), "悬浮按钮与侧栏已隐藏；连按三次 Option 显示");
    EXPECT_TRUE(rig.controller->auxiliaryWindowsHidden());
    EXPECT_GE(changes, 1);
    rig.hook->didTripleOption();
    rig.settle();
    EXPECT_EQ(rig.controller->lastMessage(), "悬浮按钮与侧栏已显示；连按三次 Option 隐藏");
    EXPECT_TRUE(rig.controller->context()) << "back within one refresh";
}

}  // namespace

// Started standalone without trust: the status item shows and exactly one accessibility request is
// made. A click pops up the menu while the controller reports it open, and the controller reports
// it closed once the pop-up returns. The last entry is the quit item, and stop hides the status
// item.
TEST(OverlayStandalone, TheMenuBarItemOpensTheMenuWithItsQuitEntry) {
    MenuRig rig(false);
    rig.whatsapp.trust.trusted = false;
    rig.controller->start(true);
    rig.settle();
    EXPECT_TRUE(rig.statusItem->shown);
    EXPECT_EQ(rig.whatsapp.trust.enableRequests, 1);
    EXPECT_EQ(rig.controller->lastMessage(), "请在辅助功能中允许 WhatsApp 悬浮翻译");
    std::vector<QString> titles;
    bool openWhileShown = false;
    rig.statusItem->onPopUp = [&](QMenu& menu) {
        openWhileShown = rig.controller->menuOpen();
        for (auto* action : menu.actions())
            titles.push_back(action->text());
    };
    rig.statusItem->onClick();
    EXPECT_TRUE(openWhileShown);
    EXPECT_FALSE(rig.controller->menuOpen());
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.back(), QStringLiteral("退出 WhatsApp 悬浮翻译测试"));
    rig.controller->stop();
    EXPECT_FALSE(rig.statusItem->shown);
}

// A failed hook start sets the message at once, but the alert is only posted for a later turn of
// the event loop, so the test waits up to 15 s for it.
TEST(OverlayStandalone, AHookThatCannotStartIsAlsoAnAlert) {
    MenuRig rig(false);
    rig.hook->startSucceeds = false;
    rig.controller->start(true);
    EXPECT_EQ(rig.controller->lastMessage(), "Enter 接管不可用，请点击悬浮发送按钮");
    EXPECT_TRUE(rig.notices->alerts.empty()) << "on the next turn of the main loop";
    EXPECT_TRUE(waitUntil([&] { return !rig.notices->alerts.empty(); }, std::chrono::seconds(15)));
    // rfind at position 0 checks that the alert starts with the expected prefix.
    EXPECT_EQ(rig.notices->alerts.front().rfind("系统未允许键盘接管", 0), 0U);
}
