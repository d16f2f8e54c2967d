/*
 * Tests AccessibilityPermission through injected closures for the trust check, the presentation,
 * opening settings and revealing the application, with the test answering each presentation
 * itself. The cases cover: automatic requests that present once until trust is observed; explicit
 * requests that are blocked only while one is showing; what each answer triggers; answers arriving
 * after the permission is gone; the built-in alert and the window its sheet goes on; and the
 * triple-tap shortcut, recognised from native flag events while untrusted and from the
 * application's own windows while started.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMessageBox>
#include <QWidget>
#include <QWindow>

#include "WidgetApplication.h"
#include "app/whatsapp/overlay/AccessibilityPermission.h"

using namespace vexilo::whatsapp;
using Action = AccessibilityPermission::Action;
using vexilo::platform::desktop::KeyEventType;

namespace {

const QString kReason = QStringLiteral("需要权限。");

/// A permission over closures that record what happened; the test answers requests itself.
struct Recorded {
    bool trusted = false;
    std::vector<std::string> log;
    // Completions are held rather than called, so each test decides when and how a presentation is
    // answered, in the order presented.
    std::vector<AccessibilityPermission::Completion> pending;
    std::unique_ptr<AccessibilityPermission> permission;

    Recorded() {
        // Makes sure the widget application exists before any permission or alert is built.
        vexilo::testing::widgetApplication();
        permission = std::make_unique<AccessibilityPermission>(
            [this] { return trusted; },
            [this](const QString& reason, AccessibilityPermission::Completion completion) {
                log.push_back("present " + reason.toStdString());
                pending.push_back(std::move(completion));
            },
            [this] { log.push_back("settings"); }, [this] { log.push_back("reveal"); });
    }
    // Answers the oldest presentation. The completion is moved out and erased before it runs, so a
    // completion that triggers a new presentation appends to the vector safely.
    void answer(Action action) {
        auto completion = std::move(pending.front());
        pending.erase(pending.begin());
        completion(action);
    }
    int presented() const {
        return static_cast<int>(std::count_if(log.begin(), log.end(),
                                              [](const auto& line) { return line.starts_with("present"); }));
    }
};

// `recorded` only supplies the trust flag here. The presentation closure fails the test if it is
// ever called, which shows that a trusted permission never presents.
TEST(AccessibilityPermission, TrustedAtConstructionNeedsNoRequest) {
    Recorded recorded;
    recorded.trusted = true;
    AccessibilityPermission permission([&] { return recorded.trusted; },
                                       [](const QString&, auto) { FAIL(); });
    EXPECT_TRUE(permission.authorizationKnown());
    EXPECT_TRUE(permission.require(kReason, false));
    EXPECT_FALSE(permission.automaticallyPrompted());
}

// First automatic require presents; answering later does not let a second automatic require
// present again (count 1). Observing trust clears the prompted mark, so after trust is lost the
// next two requires present exactly once more (count 2).
TEST(AccessibilityPermission, AutomaticRequestsOncePerPeriodWithoutTrust) {
    Recorded recorded;
    EXPECT_FALSE(recorded.permission->require(kReason, false));
    EXPECT_EQ(recorded.log, std::vector<std::string>{"present 需要权限。"});
    recorded.answer(Action::later);
    EXPECT_FALSE(recorded.permission->require(kReason, false));
    EXPECT_EQ(recorded.presented(), 1);

    recorded.trusted = true;
    recorded.permission->observeAuthorization();
    EXPECT_FALSE(recorded.permission->automaticallyPrompted());
    recorded.trusted = false;
    EXPECT_FALSE(recorded.permission->require(kReason, false));
    EXPECT_FALSE(recorded.permission->require(kReason, false));
    EXPECT_EQ(recorded.presented(), 2);
}

// An explicit require is refused while one presentation is still showing, and presents again once
// that one is answered.
TEST(AccessibilityPermission, ExplicitRequestsPresentUnlessOneIsShowing) {
    Recorded recorded;
    EXPECT_FALSE(recorded.permission->require(kReason, true));
    EXPECT_TRUE(recorded.permission->presenting());
    EXPECT_FALSE(recorded.permission->require(kReason, true));
    EXPECT_EQ(recorded.presented(), 1);
    recorded.answer(Action::later);
    EXPECT_FALSE(recorded.permission->presenting());
    EXPECT_FALSE(recorded.permission->require(kReason, true));
    EXPECT_EQ(recorded.presented(), 2);
}

// The settings answer opens settings; later does nothing; revealing the application opens settings
// and then reveals, in that order.
TEST(AccessibilityPermission, AnswersLeadToSettingsAndTheApplication) {
    struct Case {
        Action action;
        std::vector<std::string> after;
    };
    for (const auto& [action, after] : {Case{Action::settings, {"settings"}}, Case{Action::later, {}},
                                        Case{Action::revealApplication, {"settings", "reveal"}}}) {
        Recorded recorded;
        (void)recorded.permission->require(kReason, true);
        recorded.log.clear();
        recorded.answer(action);
        EXPECT_EQ(recorded.log, after);
    }
}

// The completion outlives the permission that issued it; calling it afterwards must leave the log
// untouched.
TEST(AccessibilityPermission, AnswerAfterThePermissionIsGoneDoesNothing) {
    Recorded recorded;
    (void)recorded.permission->require(kReason, true);
    recorded.permission.reset();
    recorded.log.clear();
    recorded.answer(Action::revealApplication);
    EXPECT_TRUE(recorded.log.empty());
}

TEST(AccessibilityPermission, AlertSaysWhatToDoWithThreeButtons) {
    vexilo::testing::widgetApplication();
    // The informative text is the reason, then fixed instructions, then the application's file
    // path. The buttons come in the order settings, later, reveal, which the sheet test below
    // clicks by index.
    const auto alert = AccessibilityPermission::makeAlert(kReason);
    EXPECT_EQ(alert->icon(), QMessageBox::Information);
    EXPECT_EQ(alert->text(), QStringLiteral("需要辅助功能授权"));
    EXPECT_EQ(
        alert->informativeText(),
        kReason +
            QStringLiteral("\n\n请在系统设置中开启 Vexilo。授权后会自动恢复本体功能。\n"
                           "若列表中没有此应用，点击“+”添加下方的应用，或选择“显示应用位置”后拖入。\n\n") +
            QCoreApplication::applicationFilePath());
    QStringList texts;
    for (const auto* button : alert->buttons())
        texts << button->text();
    EXPECT_EQ(texts, (QStringList{"前往授权", "稍后", "显示应用位置"}));
}

/// A permission whose presentation is the built-in alert.
struct WithAlert {
    std::vector<std::string> log;
    std::unique_ptr<AccessibilityPermission> permission;
    WithAlert() {
        vexilo::testing::widgetApplication();
        permission = std::make_unique<AccessibilityPermission>(
            [] { return false; }, AccessibilityPermission::Present{}, [this] { log.push_back("settings"); },
            [this] { log.push_back("reveal"); });
    }
};

// A sheet is recognised as a visible, window-modal message box that is a child of the window.
QMessageBox* sheetOn(QWidget& window) {
    for (auto* child : window.findChildren<QMessageBox*>()) {
        if (child->isVisible() && child->windowModality() == Qt::WindowModal)
            return child;
    }
    return nullptr;
}

// With no window to carry a sheet, the request resolves to the settings answer at once and nothing
// stays presenting.
TEST(AccessibilityPermission, WithoutAWindowTheAnswerIsSettingsAtOnce) {
    WithAlert world;
    EXPECT_FALSE(world.permission->require(kReason, true));
    EXPECT_EQ(world.log, std::vector<std::string>{"settings"});
    EXPECT_FALSE(world.permission->presenting());
}

TEST(AccessibilityPermission, SheetGoesOnTheConversationWindowUnlessItCarriesOne) {
    WithAlert world;
    QWidget tool(nullptr, Qt::Tool);
    tool.show();
    QWidget other;
    other.show();
    QWidget conversation;
    conversation.setObjectName("conversation");
    // The tool window is skipped and the window named "conversation" is chosen even though it is
    // hidden, ahead of the shown plain window.
    EXPECT_EQ(AccessibilityPermission::sheetWindow(), &conversation)
        << "the conversation window, shown or not";

    EXPECT_FALSE(world.permission->require(kReason, true));
    QMessageBox* sheet = sheetOn(conversation);
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(conversation.isVisible());
    EXPECT_EQ(AccessibilityPermission::sheetWindow(), &other) << "a window with a sheet is passed over";

    // Button 2 is the reveal answer: it logs settings then reveal. `processEvents` lets the
    // click's queued handling finish before the log is checked.
    sheet->buttons().at(2)->click();  // "显示应用位置"
    QApplication::processEvents();
    EXPECT_EQ(world.log, (std::vector<std::string>{"settings", "reveal"}));
    EXPECT_FALSE(world.permission->presenting());
    EXPECT_FALSE(world.permission->require(kReason, true));
    sheet = sheetOn(conversation);
    ASSERT_NE(sheet, nullptr);
    // Button 1 is the later answer, so the log stays at its two earlier entries.
    sheet->buttons().at(1)->click();  // "稍后"
    QApplication::processEvents();
    EXPECT_EQ(world.log.size(), 2u);
}

// One tap is a flag change with the flag set followed by one with it cleared 0.05 s later.
void tap(AccessibilityPermission& permission, double at) {
    permission.handleLocal(KeyEventType::flagsChanged, 58, 0x80000, at);
    permission.handleLocal(KeyEventType::flagsChanged, 58, 0, at + 0.05);
}

// Three taps 0.2 s apart activate once. A key down between taps resets the sequence. Once trust is
// observed, local taps no longer activate.
TEST(AccessibilityPermission, LocalShortcutOnlyWhileNotTrusted) {
    Recorded recorded;
    int activations = 0;
    recorded.permission->onLocalActivation = [&] { ++activations; };
    for (double at : {0.0, 0.2, 0.4})
        tap(*recorded.permission, at);
    EXPECT_EQ(activations, 1);

    tap(*recorded.permission, 1.0);
    recorded.permission->handleLocal(KeyEventType::keyDown, 0, 0, 1.1);
    tap(*recorded.permission, 1.2);
    tap(*recorded.permission, 1.4);
    EXPECT_EQ(activations, 1) << "a key between taps breaks the sequence";

    recorded.trusted = true;
    recorded.permission->observeAuthorization();
    for (double at : {2.0, 2.2, 2.4})
        tap(*recorded.permission, at);
    EXPECT_EQ(activations, 1) << "trusted: the global tap recognises it instead";
}

void sendKey(QWindow* window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, quint32 keysym,
             ulong milliseconds) {
    // The timestamp is set explicitly because the permission times the taps by event time, in
    // milliseconds here.
    QKeyEvent event(type, key, modifiers, 0, keysym, 0);
    event.setTimestamp(milliseconds);
    QCoreApplication::sendEvent(window, &event);
}

// One tap on a window: Alt pressed, then released 50 ms later, each with its native key symbol.
void altTap(QWindow* window, ulong at) {
    sendKey(window, QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, 0xffe9, at);
    sendKey(window, QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier, 0xffe9, at + 50);
}

// Nothing is watched before `start`, and calling `start` twice leaves one watcher, so a triple
// still activates only once. Losing the application focus, another key, or `stop` each break the
// sequence; a second `start` watches again, raising the count to 2.
TEST(AccessibilityPermission, WatchesOurWindowsKeysWhileStarted) {
    Recorded recorded;
    int activations = 0;
    recorded.permission->onLocalActivation = [&] { ++activations; };
    QWidget widget;
    widget.show();
    QWindow* window = widget.windowHandle();
    ASSERT_NE(window, nullptr);

    for (ulong at : {0ul, 200ul, 400ul})
        altTap(window, at);
    EXPECT_EQ(activations, 0) << "not started";

    recorded.permission->start();
    recorded.permission->start();
    EXPECT_TRUE(recorded.permission->monitoring());
    for (ulong at : {1000ul, 1200ul, 1400ul})
        altTap(window, at);
    EXPECT_EQ(activations, 1);

    altTap(window, 2000);
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    altTap(window, 2200);
    altTap(window, 2400);
    EXPECT_EQ(activations, 1) << "losing the focus breaks the sequence";

    // Series further apart than 1.2 s from here on.
    altTap(window, 4000);
    sendKey(window, QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 'a', 4100);
    altTap(window, 4200);
    altTap(window, 4400);
    EXPECT_EQ(activations, 1);

    recorded.permission->stop();
    EXPECT_FALSE(recorded.permission->monitoring());
    for (ulong at : {6000ul, 6200ul, 6400ul})
        altTap(window, at);
    EXPECT_EQ(activations, 1);
    recorded.permission->start();
    for (ulong at : {8000ul, 8200ul, 8400ul})
        altTap(window, at);
    EXPECT_EQ(activations, 2);
}

}  // namespace
