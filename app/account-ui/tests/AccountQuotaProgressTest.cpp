// The quota bar over a table of figures: fraction, tint and the figures' text, in en_US and in German, and
// at the 64-bit limits.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <limits>

#include "WidgetApplication.h"
#include "app/account-ui/AccountQuotaProgress.h"
#include "app/widgets/ShellStyle.h"

namespace vexilo::accountui {
namespace {

using widgets::NamedColour;
// The 64-bit extremes test the conversion to per-mille and the figure formatting for overflow.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Base classes are built in the order listed, so the widget application exists before the test and
// any widget is made.
class QuotaBar : public vexilo::testing::WidgetApplicationFirst, public ::testing::Test {
  protected:
    // Every test starts in en_US, and the destructor resets it so a test that switches to German
    // does not pass its locale on.
    QuotaBar() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~QuotaBar() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

TEST_F(QuotaBar, FractionTintAndFiguresFollowTheFigures) {
    struct Case {
        std::int64_t used;
        std::int64_t limit;
        bool isTime;
        int value;
        NamedColour tint;
        const char* figures;
    };
    // The value is used over limit in per-mille, clamped to 0..1000, and turns orange from 90% on;
    // a limit of zero or less counts as full once anything is used. For time, seconds show as
    // minutes: 90 of 3600 gives 25 and "1.5 / 60", and 119 of 600 gives 198 and "2 / 10".
    const Case cases[] = {
        {0, 100, false, 0, NamedColour::Accent, "0 / 100 token"},
        {89, 100, false, 890, NamedColour::Accent, "89 / 100 token"},
        {90, 100, false, 900, NamedColour::Orange, "90 / 100 token"},
        {150, 100, false, 1000, NamedColour::Orange, "150 / 100 token"},
        {-5, 100, false, 0, NamedColour::Accent, "-5 / 100 token"},
        {0, 0, false, 0, NamedColour::Accent, "0 / 0 token"},
        {1, 0, false, 1000, NamedColour::Orange, "1 / 0 token"},
        {3, -10, false, 1000, NamedColour::Orange, "3 / -10 token"},
        {1234567, 10000000, false, 123, NamedColour::Accent, "1,234,567 / 10,000,000 token"},
        {90, 3600, true, 25, NamedColour::Accent, "1.5 / 60 分钟"},
        {120, 3600, true, 33, NamedColour::Accent, "2 / 60 分钟"},
        {119, 600, true, 198, NamedColour::Accent, "2 / 10 分钟"},
        {0, 0, true, 0, NamedColour::Accent, "0 / 0 分钟"},
        {kMax, kMax, false, 1000, NamedColour::Orange,
         "9,223,372,036,854,775,807 / 9,223,372,036,854,775,807 token"},
        {kMin, kMax, false, 0, NamedColour::Accent,
         "-9,223,372,036,854,775,808 / 9,223,372,036,854,775,807 token"},
    };
    for (const Case& c : cases) {
        // Names the failing case, since one loop covers every row of the table.
        SCOPED_TRACE(::testing::Message() << c.used << " of " << c.limit << (c.isTime ? " s" : ""));
        const QString unit = c.isTime ? QStringLiteral("分钟") : QStringLiteral("token");
        AccountQuotaProgress bar(QStringLiteral("文本翻译"), c.used, c.limit, unit, c.isTime);
        EXPECT_EQ(bar.bar()->value(), c.value);
        EXPECT_EQ(bar.tint(), widgets::namedColour(c.tint, bar.palette()));
        // The bar's highlight colour is the same tint the widget reports.
        EXPECT_EQ(bar.bar()->palette().color(QPalette::Highlight), bar.tint());
        EXPECT_EQ(bar.figures()->text().toStdString(), c.figures);
    }
}

TEST_F(QuotaBar, TimeFiguresAtTheLimitsStillRead) {
    // Used at the maximum and limit at the minimum: formatting in minutes must still give text,
    // and a negative limit makes the bar full.
    AccountQuotaProgress bar(QStringLiteral("语音识别"), kMax, kMin, QStringLiteral("分钟"), true);
    EXPECT_FALSE(bar.amount(kMax).isEmpty());
    EXPECT_TRUE(bar.amount(kMin).startsWith(QLatin1Char('-')));
    EXPECT_EQ(bar.bar()->value(), 1000) << "used without a limit";
}

TEST_F(QuotaBar, FiguresFollowTheCurrentLocale) {
    // Only the default locale changes; the fixture's destructor puts en_US back.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    AccountQuotaProgress tokens(QStringLiteral("文本翻译"), 1234567, 2000000, QStringLiteral("token"), false);
    EXPECT_EQ(tokens.figures()->text(), QStringLiteral("1.234.567 / 2.000.000 token"));
    AccountQuotaProgress minutes(QStringLiteral("语音识别"), 90, 3600, QStringLiteral("分钟"), true);
    EXPECT_EQ(minutes.figures()->text(), QStringLiteral("1,5 / 60 分钟"));
}

TEST_F(QuotaBar, IsOneAccessibleElementWithSelectableWrappingFigures) {
    AccountQuotaProgress bar(QStringLiteral("语音+视频通话"), 1, 2, QStringLiteral("分钟"), true);
    // The accessible name is the title followed by the usage suffix.
    EXPECT_EQ(bar.accessibleName(), QStringLiteral("语音+视频通话用量"));
    EXPECT_TRUE(bar.figures()->wordWrap());
    EXPECT_TRUE(bar.figures()->textInteractionFlags() & Qt::TextSelectableByMouse);
}

}  // namespace
}  // namespace vexilo::accountui
