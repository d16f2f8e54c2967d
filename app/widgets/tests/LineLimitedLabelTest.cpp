/*
 * Checks the two-line label's shown text against its full text for short, wrapped and line-broken
 * input at fixed widths.
 */
#include <gtest/gtest.h>

#include "WidgetApplication.h"
#include "app/widgets/LineLimitedLabel.h"

namespace {

using vexilo::widgets::LineLimitedLabel;

TEST(LineLimitedLabel, ShowsAtMostItsLinesAndTheWholeTextOnceItFits) {
    vexilo::testing::widgetApplication();
    LineLimitedLabel label(2);
    label.resize(160, 200);
    label.show();
    const QString shortText = QStringLiteral("正在连接…");
    label.setFullText(shortText);
    EXPECT_EQ(label.text(), shortText);

    QString longText;
    for (int word = 0; word < 40; ++word) {
        longText += QStringLiteral("word%1 ").arg(word);
    }
    label.setFullText(longText.trimmed());
    EXPECT_EQ(label.fullText(), longText.trimmed());
    // At width 160 the forty words need more than two lines, so the first line is kept and the
    // second is elided: one line break and a final ellipsis.
    EXPECT_EQ(label.text().count(QLatin1Char('\n')), 1) << label.text().toStdString();
    EXPECT_TRUE(label.text().endsWith(QChar(0x2026))) << label.text().toStdString();
    EXPECT_LE(label.heightForWidth(160), 2 * label.fontMetrics().lineSpacing() + 2);

    // The label is shown, so this resize reaches resizeEvent at once and the text is laid out
    // again.
    label.resize(4000, 200);
    EXPECT_EQ(label.text(), longText.trimmed()) << "wide enough for the whole text";
}

TEST(LineLimitedLabel, LineBreaksInTheTextCountAsLines) {
    vexilo::testing::widgetApplication();
    LineLimitedLabel label(2);
    label.resize(400, 200);
    label.show();
    label.setFullText(QStringLiteral("正在读取\n等待对应"));
    EXPECT_EQ(label.text(), QStringLiteral("正在读取\n等待对应")) << "two lines fit";
    label.setFullText(QStringLiteral("正在读取\n等待对应\n第三行"));
    // The third line counts as more lines, so the second gets an ellipsis although it fits.
    EXPECT_EQ(label.text(), QStringLiteral("正在读取\n等待对应…"));
    label.setFullText(QStringLiteral("正在读取\n等待对应\n"));
    EXPECT_EQ(label.text(), QStringLiteral("正在读取\n等待对应\n")) << "nothing follows the last break";
}

}  // namespace
