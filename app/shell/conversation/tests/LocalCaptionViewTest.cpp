/*
 * Tests the local caption view against the controller fixture. Each view is built over the
 * fixture's controller, shown at 420 by 300, and the event loop is flushed, so geometry and
 * visibility are real when checked. Turns arrive as finished transcription events delivered the
 * way the transport reports them. One test follows the texts from idle, through a running session
 * with two turns, back to stopped. The other fills enough turns to scroll and checks the
 * back-to-latest button.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>

#include "ControllerFixture.h"
#include "WidgetApplication.h"
#include "app/shell/conversation/LocalCaptionView.h"
#include "app/shell/conversation/LocalTranscriptTable.h"

using nlohmann::json;
using vexilo::shell::LocalCaptionView;

namespace {

// The application base is listed first, so it is constructed before the controller fixture base.
class CaptionView : public vexilo::testing::WidgetApplicationFirst,
                    public vexilo::session::testing::ControllerTest {
  protected:
    std::unique_ptr<LocalCaptionView> makeView() {
        // make() must run first, because the view binds to *controller.
        make();
        auto view = std::make_unique<LocalCaptionView>(*controller);
        view->resize(420, 300);
        view->show();
        // Flushes pending layout and show events, so the checks see final geometry and visibility.
        QApplication::processEvents();
        return view;
    }

    /// One finished turn of `speaker`, as the transport reports it.
    void say(const std::string& speaker, const std::string& item, const std::string& text) {
        // Each call needs its own item id to count as a separate turn.
        deliver(speaker, {{"type", "conversation.item.input_audio_transcription.completed"},
                          {"item_id", item},
                          {"transcript", text}});
    }

    static std::string text(const QLabel* label) { return label->text().toStdString(); }
};

TEST_F(CaptionView, TextsFollowTheSessionState) {
    const auto view = makeView();
    EXPECT_EQ(text(view->title()), "本次对话记录");
    EXPECT_EQ(text(view->count()), "0 条");
    // QRect::right() is left + width - 1, so subtracting one more gives the pixels strictly
    // between title and count.
    const int gap = view->count()->geometry().left() - view->title()->geometry().right() - 1;
    EXPECT_EQ(gap, view->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing));
    EXPECT_GT(gap, 0);
    ASSERT_NE(view->placeholder(), nullptr);
    EXPECT_TRUE(view->placeholder()->isVisible());
    EXPECT_EQ(text(view->placeholderStatus()), controller->status());
    // No table exists until there is a turn to show; only the placeholder is up.
    EXPECT_EQ(view->table(), nullptr);
    EXPECT_FALSE(view->latestButton()->isVisible());

    startSession();
    QApplication::processEvents();
    EXPECT_EQ(text(view->title()), "实时对话记录");
    // The placeholder's labels are read by order: the headline first, then the hint.
    const auto lines = view->placeholder()->findChildren<QLabel*>();
    EXPECT_EQ(text(lines.at(0)), "等待双方发言…");
    EXPECT_EQ(text(lines.at(1)), "双方原文与译文会持续保留，可随时向上滚动回看。");

    say("local", "i1", "Hello.");
    say("remote", "r1", "こんにちは");
    QApplication::processEvents();
    EXPECT_EQ(text(view->count()), "2 条");
    ASSERT_NE(view->table(), nullptr);
    EXPECT_FALSE(view->placeholder()->isVisible());
    EXPECT_EQ(view->table()->turns().size(), 2U);

    // Only flips the running flag, without a stop flow; the turns already shown must stay in the
    // table.
    vexilo::session::NativeAppControllerTestAccess::setRunning(*controller, false);
    QApplication::processEvents();
    EXPECT_EQ(text(view->title()), "本次对话记录");
    EXPECT_EQ(view->table()->turns().size(), 2U);
}

TEST_F(CaptionView, BackToLatestAppearsWhenScrolledAwayAndJumpsBackEachTime) {
    const auto view = makeView();
    startSession();
    // Thirty alternating turns make the list tall enough that the bar's maximum exceeds 100.
    for (int index = 0; index < 30; ++index) {
        say(index % 2 == 0 ? "local" : "remote", "i" + std::to_string(index),
            "Line " + std::to_string(index));
    }
    QApplication::processEvents();
    auto* table = view->table();
    ASSERT_NE(table, nullptr);
    QScrollBar* bar = table->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    EXPECT_FALSE(view->latestButton()->isVisible());

    // Two rounds show that the button reappears and works again after its first use.
    for (int round = 0; round < 2; ++round) {
        bar->setValue(0);
        QApplication::processEvents();
        EXPECT_TRUE(view->latestButton()->isVisible()) << round;
        EXPECT_EQ(view->latestButton()->text().toStdString(), "回到最新");
        view->latestButton()->click();
        QApplication::processEvents();
        EXPECT_EQ(bar->value(), bar->maximum()) << round;
        EXPECT_FALSE(view->latestButton()->isVisible()) << round;
    }
}

}  // namespace
