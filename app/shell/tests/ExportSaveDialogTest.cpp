// The save dialog on Qt's offscreen platform, answered by a timer as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include "TemporaryFolder.h"
#include "WidgetApplication.h"
#include "app/shell/ExportSaveDialog.h"

namespace vexilo::shell {
namespace {

/// Answers the dialog once it is shown: accepted as it stands, or cancelled.
void answerDialog(bool accept, QString* suggested, Qt::WindowFlags* flags) {
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            answerDialog(accept, suggested, flags);
            return;
        }
        *suggested = dialog->selectedFiles().value(0);
        *flags = dialog->windowFlags();
        QDialog* asked = dialog;
        accept ? asked->accept() : asked->reject();
    });
}

TEST(ExportSaveDialogTest, SuggestsTheNameOnTopAndReturnsTheChoiceOrNothing) {
    vexilo::testing::widgetApplication();
    const vexilo::testing::IsolatedHome home;
    const ExportSaveDialog panel = exportSaveDialog();
    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        QString suggested;
        Qt::WindowFlags flags;
        answerDialog(accept, &suggested, &flags);
        const auto chosen = panel("同译记录-1700000000.txt");
        EXPECT_TRUE(suggested.endsWith(QStringLiteral("/同译记录-1700000000.txt")));
        EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
        if (accept) {
            ASSERT_TRUE(chosen.has_value());
            EXPECT_EQ(chosen->filename(), "同译记录-1700000000.txt");
        } else {
            EXPECT_EQ(chosen, std::nullopt);
        }
    }
}

}  // namespace
}  // namespace vexilo::shell
