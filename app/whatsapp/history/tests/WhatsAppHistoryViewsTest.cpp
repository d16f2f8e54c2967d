/*
 * Builds the history sidebar, its settings page and its menu entries on a SidebarWorld and drives
 * them through their Qt widgets. Widgets are found by their visible text or tooltip. Each test
 * checks that clicks and menu triggers write the expected preference or sidebar state, and that
 * the views redraw from state set on world.access or world.sidebar. Several tests call
 * processEvents because layout, elision and the table's scroll reports happen only from the event
 * loop.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>

#include "SidebarWorld.h"
#include "app/shell/conversation/LocalTranscriptTable.h"
#include "app/whatsapp/history/WhatsAppHistoryMenuView.h"
#include "app/whatsapp/history/WhatsAppHistorySettingsView.h"
#include "app/whatsapp/history/WhatsAppHistorySidebarView.h"
#include "app/widgets/LineLimitedLabel.h"

using namespace vexilo::whatsapp;
using namespace vexilo::whatsapp::testing;

namespace {

template <class Widget>
Widget* named(QWidget& view, const QString& text) {
    for (auto* widget : view.findChildren<Widget*>()) {
        if (widget->text() == text)
            return widget;
    }
    return nullptr;
}

QToolButton* toolButton(QWidget& view, const QString& help) {
    // Finds a tool button by its tooltip rather than by a label.
    for (auto* button : view.findChildren<QToolButton*>()) {
        if (button->toolTip() == help)
            return button;
    }
    return nullptr;
}

/// The line-limited label whose whole text begins with `start` (the label class has no meta object of its
/// own, so findChild cannot tell it).
vexilo::widgets::LineLimitedLabel* lineLimited(QWidget& view, const std::string& start) {
    for (auto* label : view.findChildren<QLabel*>()) {
        auto* lines = dynamic_cast<vexilo::widgets::LineLimitedLabel*>(label);
        if (lines != nullptr && lines->fullText().startsWith(QString::fromStdString(start)))
            return lines;
    }
    return nullptr;
}

bool shown(QWidget* widget, QWidget& view) {
    // isVisibleTo is relative to the view, so this also answers before the view itself is shown; a
    // null widget counts as not shown.
    return widget != nullptr && widget->isVisibleTo(&view);
}

const WhatsAppHistorySession kAnnaSession{.rowID = 1, .jid = "4917612345678@s.whatsapp.net", .name = "Anna"};

struct ViewWorld : SidebarWorld {
    // The 350 width the panel's title and minimum size hint are checked against.
    ViewWorld() { view.resize(350, 700); }
    std::optional<bool> preference(const char* key) { return suite.boolean(key); }
    // The base class is built before this member, so the sidebar the view takes exists first.
    WhatsAppHistorySidebarView view{sidebar};
};

TEST(WhatsAppHistorySidebarView, HeaderShowsTheChatAndOffersTheChatsAndClosing) {
    ViewWorld world;
    EXPECT_NE(named<QLabel>(world.view, "聊天译文"), nullptr);
    world.access.setSelected(kAnnaSession);
    EXPECT_NE(named<QLabel>(world.view, "Anna"), nullptr);

    const WhatsAppHistorySession bob{.rowID = 2, .jid = "", .name = "Bob"};
    const WhatsAppHistorySession couple{.rowID = 3, .jid = "", .name = "Tom & Jerry"};
    world.access.setSessions({kAnnaSession, bob, couple});
    auto* chats = toolButton(world.view, "选择侧栏会话");
    ASSERT_NE(chats, nullptr);
    QMenu* menu = chats->menu();
    // The menu is filled on aboutToShow, so the signal is emitted by hand first: one
    // follow-current-chat entry, then one entry per session.
    emit menu->aboutToShow();
    const auto items = menu->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), "自动跟随当前聊天");
    EXPECT_TRUE(items[0]->isChecked()) << "no manual choice";
    EXPECT_EQ(items[1]->text().toStdString(), kAnnaSession.choiceLabel());
    EXPECT_EQ(items[2]->text().toStdString(), bob.choiceLabel());
    // A "&" in the name is doubled so Qt makes no shortcut key of it; undoing the doubling gives
    // back the plain label.
    EXPECT_TRUE(QKeySequence::mnemonic(items[3]->text()).isEmpty()) << "no shortcut key made of the name";
    EXPECT_EQ(QString(items[3]->text()).replace(QStringLiteral("&&"), QStringLiteral("&")).toStdString(),
              couple.choiceLabel());
    items[1]->trigger();
    EXPECT_EQ(world.sidebar.manualSession(), kAnnaSession.id());
    // Re-emitting rebuilds the entries, now with the manual choice checked.
    emit menu->aboutToShow();
    EXPECT_TRUE(menu->actions()[1]->isChecked());
    menu->actions()[0]->trigger();
    EXPECT_FALSE(world.sidebar.manualSession()) << "\"\" follows WhatsApp's chat again";

    auto* close = toolButton(world.view, "隐藏侧栏，可在主程序托盘重新打开");
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_EQ(world.preference("historySidebarEnabled"), false);
}

TEST(WhatsAppHistorySidebarView, ALongChatTitleStaysOnOneLineWithinThePanelsWidth) {
    ViewWorld world;
    const std::string name = repeated("Weekend football and barbecue group ", 8);
    world.access.setSelected(WhatsAppHistorySession{.rowID = 3, .jid = "120363012345@g.us", .name = name});
    world.view.show();
    QCoreApplication::processEvents();
    // The title is cut with a trailing ellipsis on one line rather than wrapped, keeping the
    // panel's minimum width within 350.
    EXPECT_LE(world.view.minimumSizeHint().width(), 350) << "the panel is at most 350 wide";
    auto* title = lineLimited(world.view, name);
    ASSERT_NE(title, nullptr);
    EXPECT_FALSE(title->text().contains(QLatin1Char('\n')));
    EXPECT_TRUE(title->text().startsWith(QStringLiteral("Weekend football"))) << title->text().toStdString();
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
}

TEST(WhatsAppHistorySidebarView, ControlsWriteTheirPreferences) {
    ViewWorld world;
    auto* automatic = named<QPushButton>(world.view, "开始翻译");
    ASSERT_NE(automatic, nullptr);
    // Each click flips both the preference and the button's own text between the start and pause
    // labels.
    automatic->click();
    EXPECT_EQ(world.preference("historyAutoTranslate"), true);
    EXPECT_EQ(automatic->text(), "暂停翻译");
    automatic->click();
    EXPECT_EQ(world.preference("historyAutoTranslate"), false);

    auto* original = named<QCheckBox>(world.view, "原文");
    auto* follow = named<QCheckBox>(world.view, "联动");
    ASSERT_TRUE(original != nullptr && follow != nullptr);
    EXPECT_TRUE(original->isChecked());
    EXPECT_TRUE(follow->isChecked());
    EXPECT_EQ(follow->toolTip(), "跟随 WhatsApp 当前可见消息；可点击对齐原消息恢复对应");
    original->click();
    follow->click();
    EXPECT_EQ(world.preference("historyShowOriginal"), false);
    EXPECT_EQ(world.preference("historyFollowScroll"), false);
}

TEST(WhatsAppHistorySidebarView, WithoutRowsTheStatusAndARetryStandInForTheTable) {
    ViewWorld world;
    auto* content = world.view.findChild<QStackedWidget*>();
    ASSERT_NE(content, nullptr);
    // Before any turns arrive, the stack shows the status page, not the transcript table.
    EXPECT_NE(content->currentIndex(),
              content->indexOf(world.view.findChild<vexilo::shell::LocalTranscriptTable*>()));
    EXPECT_NE(named<QLabel>(world.view, "打开 WhatsApp 聊天后读取记录"), nullptr);
    EXPECT_NE(named<QPushButton>(world.view, "重新读取"), nullptr);
    world.access.setTurns({{.id = "r1",
                            .speaker = "remote",
                            .original = "Hallo",
                            .translation = "你好",
                            .startedMilliseconds = 1}});
    EXPECT_EQ(content->currentWidget(), world.view.findChild<vexilo::shell::LocalTranscriptTable*>());
    EXPECT_NE(named<QLabel>(world.view, "0 条"), nullptr) << "the model's count";
}

TEST(WhatsAppHistorySidebarView, OlderRecordsOnlyWhileThePageIsFullAndBelow600) {
    ViewWorld world;
    auto* older = named<QPushButton>(world.view, "更早记录");
    ASSERT_NE(older, nullptr);
    struct Case {
        int pageSize;
        std::size_t loaded;
        bool enabled;
    };
    // Enabled only when a full page was loaded and the page is still below 600: 10 of 40 is not
    // full, 560 of 560 is, 600 of 600 reaches the cap.
    for (const Case c : {Case{40, 10, false}, Case{560, 560, true}, Case{600, 600, false}}) {
        world.access.setPageSize(c.pageSize);
        world.access.setMessages(std::vector<WhatsAppHistoryMessage>(c.loaded));
        world.view.refresh();
        EXPECT_EQ(older->isEnabled(), c.enabled) << c.pageSize << " " << c.loaded;
    }
}

TEST(WhatsAppHistorySidebarView, TheFooterAndStatusFollowLinkingAndTheTablesFollowing) {
    ViewWorld world;
    world.view.show();
    auto* align = named<QPushButton>(world.view, "对齐原消息");
    auto* latest = named<QPushButton>(world.view, "回到最新");
    auto status = [&] { return lineLimited(world.view, world.sidebar.status())->text(); };
    EXPECT_TRUE(shown(align, world.view));
    EXPECT_FALSE(shown(latest, world.view));
    // While linked and following, the status label carries the scroll status as its second line.
    EXPECT_EQ(status(), QString::fromStdString(world.sidebar.status() + "\n" + world.sidebar.scrollStatus()));

    world.sidebar.set("historyFollowScroll", false);
    EXPECT_FALSE(shown(align, world.view));
    EXPECT_FALSE(shown(latest, world.view)) << "following: neither";
    EXPECT_EQ(status(), QString::fromStdString(world.sidebar.status()));

    // The user scrolled away: the table reports it from the event loop.
    auto* table = world.view.findChild<vexilo::shell::LocalTranscriptTable*>();
    std::vector<vexilo::session::LocalCaptionTurn> turns;
    for (int index = 0; index < 80; ++index) {
        turns.push_back({.id = "r" + std::to_string(index),
                         .speaker = "remote",
                         .original = "line",
                         .translation = "行",
                         .startedMilliseconds = index});
    }
    world.access.setTurns(turns);
    QCoreApplication::processEvents();
    // Scrolling to the top leaves the bottom, which the table reports as no longer following once
    // events run.
    table->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(world.view.following());
    EXPECT_TRUE(shown(latest, world.view));
    world.sidebar.set("historyFollowScroll", true);
    // Linked but scrolled away, the second status line points to the align button instead of the
    // scroll status.
    EXPECT_EQ(status(),
              QString::fromStdString(world.sidebar.status() + "\n右侧独立回看中 · 对齐原消息可恢复"));
    world.sidebar.set("historyFollowScroll", false);
    latest->click();
    // The click counts one follow request; the table is back to following only after the event
    // loop runs.
    EXPECT_EQ(world.view.followRequest(), 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(world.view.following());
    EXPECT_FALSE(shown(latest, world.view));
}

TEST(WhatsAppHistorySidebarView, TheStatusLinesStopAtThreeTheLastCutShort) {
    ViewWorld world;
    world.history.database.addChat({"8613900000002@s.whatsapp.net", "Twin", 1});
    world.history.database.addChat({"8613900000003@s.whatsapp.net", "Twin", 2});
    world.read("Twin");
    const auto whole = QString::fromStdString(world.sidebar.status() + "\n" + world.sidebar.scrollStatus());
    // Narrower than its controls ask for, as a panel on a small screen may be.
    world.view.setMinimumSize(1, 1);
    world.view.resize(100, 700);
    world.view.show();
    QCoreApplication::processEvents();
    auto* status = lineLimited(world.view, world.sidebar.status());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->fullText(), whole);
    EXPECT_EQ(status->text().count(QLatin1Char('\n')), 2) << status->text().toStdString();
    EXPECT_TRUE(status->text().endsWith(QChar(0x2026))) << status->text().toStdString();

    world.view.resize(2000, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(status->text(), whole) << "wide enough for both lines";
}

TEST(WhatsAppHistorySettingsView, SwitchesAndTheNativeLanguage) {
    SidebarWorld world;
    WhatsAppHistorySettingsView view(world.sidebar, OverlayController::languages());
    EXPECT_NE(named<QLabel>(view, "聊天记录译文侧栏"), nullptr);
    auto* language = view.findChild<QComboBox*>();
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(language->count(), 14);
    // Fourteen languages are offered, and with nothing stored the choice falls back to zh.
    EXPECT_EQ(language->currentData().toString(), "zh") << "never set";
    language->setCurrentIndex(language->findData("en"));
    // setCurrentIndex alone does not emit activated, so the test emits it as a user's choice
    // would.
    emit language->activated(language->currentIndex());
    EXPECT_EQ(world.sidebar.nativeLanguage(), "en");

    const std::pair<const char*, const char*> toggles[] = {
        {"显示聊天译文侧栏", "historySidebarEnabled"},
        {"自动翻译当前会话已加载文字和新消息", "historyAutoTranslate"},
        {"自动识别收到的语音并翻译", "historyTranslateIncomingVoice"},
        {"随 WhatsApp 聊天滚动对齐译文", "historyFollowScroll"},
        {"在侧栏显示原文", "historyShowOriginal"},
    };
    for (const auto& [label, key] : toggles) {
        auto* box = named<QCheckBox>(view, label);
        ASSERT_NE(box, nullptr) << label;
        const bool before = box->isChecked();
        // Each box is clicked twice so it ends where it started and the next box sees the default
        // state.
        box->click();
        EXPECT_EQ(world.suite.boolean(key), !before) << label;
        box->click();
    }
    // Turning the sidebar off disables the dependent auto-translate box.
    named<QCheckBox>(view, "显示聊天译文侧栏")->click();
    EXPECT_FALSE(named<QCheckBox>(view, "自动翻译当前会话已加载文字和新消息")->isEnabled())
        << "the sidebar is off";
}

TEST(WhatsAppHistoryMenuView, TwoTogglesTheSecondOnlyWhileTheSidebarIsOn) {
    SidebarWorld world;
    QMenu menu;
    QAction* after = menu.addAction("after");
    // Both entries go in before after, in order, and are returned so the test can trigger them.
    const auto entries = WhatsAppHistoryMenuView(world.sidebar).insert(menu, after);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(menu.actions().indexOf(after), 2) << "inserted before";
    EXPECT_EQ(entries[0]->text(), "显示聊天译文侧栏");
    EXPECT_EQ(entries[1]->text(), "自动翻译聊天记录");
    EXPECT_TRUE(entries[0]->isChecked());
    EXPECT_TRUE(entries[1]->isEnabled());
    entries[1]->trigger();
    EXPECT_EQ(world.suite.boolean("historyAutoTranslate"), true);
    entries[0]->trigger();
    EXPECT_EQ(world.suite.boolean("historySidebarEnabled"), false);
    QMenu again;
    // A fresh menu view shows the state left by the triggers: the sidebar is off, so its entry is
    // unchecked and auto-translate is disabled.
    const auto rebuilt = WhatsAppHistoryMenuView(world.sidebar).insert(again, nullptr);
    EXPECT_FALSE(rebuilt[0]->isChecked());
    EXPECT_FALSE(rebuilt[1]->isEnabled());
}

}  // namespace
