// The account panel's frame and signed-in view over profiles from the fake service: the details grid, the
// bars and notes, "升级" by the right to buy, "修改密码", sign-out while busy, and an upgrade that is
// refused.
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "AccountViewsFixture.h"
#include "ScriptedStep.h"
#include "WaitUntil.h"
#include "app/account-ui/AccountQuotaProgress.h"
#include "app/account-ui/PlatformAccountDetails.h"
#include "app/account-ui/PlatformAccountPanel.h"

namespace vexilo::accountui::testing {
namespace {

using PanelTest = AccountViewsTest;

/// The grid's rows as label → value text (the value's labels joined with " ").
std::map<QString, QString> gridRows(const PlatformAccountDetails& details) {
    std::map<QString, QString> rows;
    // Reads the first grid found under the details.
    auto* grid = details.findChild<QGridLayout*>();
    for (int row = 0; row < grid->rowCount(); ++row) {
        QLayoutItem* label = grid->itemAtPosition(row, 0);
        QLayoutItem* value = grid->itemAtPosition(row, 1);
        // Rows with a hidden label or an empty cell are skipped, so hidden rows never appear in
        // the map.
        if (label == nullptr || value == nullptr || label->widget()->isHidden()) {
            continue;
        }
        QStringList texts;
        // The value is either a label itself or a container whose visible child labels are added
        // in order.
        if (auto* text = qobject_cast<QLabel*>(value->widget())) {
            texts << text->text();
        }
        for (auto* text : value->widget()->findChildren<QLabel*>()) {
            if (!text->isHidden()) {
                texts << text->text();
            }
        }
        // Rows are keyed by the label's text; a repeated label would overwrite the earlier row.
        rows[static_cast<QLabel*>(label->widget())->text()] = texts.join(QLatin1Char(' '));
    }
    return rows;
}

QStringList notes(const PlatformAccountDetails& details) {
    QStringList found;
    // Only direct-child labels are collected, in findChildren order, and the tests compare this
    // ordered list.
    for (auto* label : details.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!label->isHidden()) {
            found << label->text();
        }
    }
    return found;
}

TEST_F(PanelTest, SignedInViewOverProfiles) {
    struct Case {
        const char* name;
        nlohmann::json profile;
        std::map<QString, QString> rows;
        QStringList notes;
        bool upgrade;
    };
    nlohmann::json free = profileJson("user-1", "free");
    nlohmann::json paid = profileJson("user-1", "plus");
    paid["membership_expires_at"] = 1'704'067'200;    // 2024-01-01 00:00 UTC
    paid["usage"]["period_ends_at"] = 1'706'745'600;  // 2024-02-01
    paid["usage"]["reserved_tokens"] = 1'234'567;
    nlohmann::json unsynced = profileJson("user-1", "ordinary");
    unsynced["usage"]["period_ends_at"] = 1'706'745'600;
    nlohmann::json manager = profileJson("user-1", "enterprise");
    manager["usage"]["period_ends_at"] = 1'706'745'600;
    manager["organizations"] = nlohmann::json::array(
        {organisation("o1", "译者之家", "member"), organisation("o2", std::nullopt, "admin")});
    nlohmann::json member = free;
    member["organizations"] = nlohmann::json::array({organisation("o1", "Alpha", "member")});
    nlohmann::json teamType = free;
    teamType["account_type"] = "enterprise";
    // The expected account text comes from maskedPhone on the same number, so the mask itself is
    // not written into the test.
    const std::string masked = [&] {
        account::PlatformProfile profile;
        profile.phone = "13812345678";
        return profile.maskedPhone();
    }();
    const QString account = QString::fromStdString(masked);
    // In these rows, free plans show the accumulated-quota note, while paid ones show "订阅到期", or
    // "待同步" without an expiry, and the next reset date. The reservation note appears only where
    // reserved_tokens is set. An unnamed organisation is shown by its id, "o2", and an admin role
    // gives "Team管理员". The enterprise account type alone gives plain "Team用户", and only the team
    // member loses "升级".
    const Case cases[] = {
        {"free", free, {{"账号", account}, {"账号归属", "个人用户"}}, {"免费额度累计使用，不按月重置"}, true},
        {"paid with expiry and a reservation",
         paid,
         {{"账号", account}, {"订阅到期", "1/1/24 12:00 AM"}, {"账号归属", "个人用户"}},
         {"下次重置：2/1/24", "文本处理中预留：1,234,567 token"},
         true},
        {"paid without expiry",
         unsynced,
         {{"账号", account}, {"订阅到期", "待同步"}, {"账号归属", "个人用户"}},
         {"下次重置：2/1/24"},
         true},
        {"team manager",
         manager,
         {{"账号", account},
          {"订阅到期", "待同步"},
          {"账号归属", "Team用户 · Team管理员"},
          {"Team", "译者之家、o2"}},
         {"下次重置：2/1/24"},
         true},
        {"team member",
         member,
         {{"账号", account}, {"账号归属", "Team用户 · Team成员"}, {"Team", "Alpha"}},
         {"免费额度累计使用，不按月重置"},
         false},
        {"team account type",
         teamType,
         {{"账号", account}, {"账号归属", "Team用户"}},
         {"免费额度累计使用，不按月重置"},
         true},
    };
    signIn(free);
    PlatformAccountPanel panel(state);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publish(c.profile);
        ASSERT_NE(panel.details(), nullptr);
        EXPECT_TRUE(panel.signedOutSlot()->isHidden());
        auto expected = c.rows;
        // The "会员" row is expected in every case and always carries the profile's planLabel.
        expected["会员"] = QString::fromStdString(state.profile()->planLabel());
        EXPECT_EQ(gridRows(*panel.details()), expected);
        EXPECT_EQ(notes(*panel.details()), c.notes);
        EXPECT_EQ(!panel.details()->upgradeButton()->isHidden(), c.upgrade);
    }
}

TEST_F(PanelTest, UsageBarsTakeTheirFiguresFromTheProfile) {
    nlohmann::json profile = profileJson();
    profile["usage"]["used_tokens"] = 40;
    profile["usage"]["reserved_tokens"] = 10;
    // 120 authorised seconds show as 2 minutes on the third bar.
    profile["usage"]["authorized_voice_seconds"] = 120;
    // With the asr fields removed, the second bar falls back to "0 / 0 分钟".
    profile["usage"].erase("asr_seconds");
    profile["usage"].erase("asr_limit_seconds");
    signIn(profile);
    PlatformAccountPanel panel(state);
    const auto& bars = panel.details()->quotaBars();
    EXPECT_EQ(bars[0]->accessibleName(), QStringLiteral("文本翻译用量"));
    // The figures add used and reserved: 40 plus 10 gives 50 of the 100-token limit.
    EXPECT_EQ(bars[0]->figures()->text(), QStringLiteral("50 / 100 token"));
    EXPECT_EQ(bars[1]->accessibleName(), QStringLiteral("语音识别用量"));
    EXPECT_EQ(bars[1]->figures()->text(), QStringLiteral("0 / 0 分钟"));
    EXPECT_EQ(bars[2]->figures()->text(), QStringLiteral("2 / 10 分钟"));

    profile["usage"]["used_tokens"] = std::numeric_limits<std::int64_t>::max();
    publish(profile);
    EXPECT_EQ(bars[0]->figures()->text(), QStringLiteral("9,223,372,036,854,775,807 / 100 token"))
        << "the sum saturates";
}

TEST_F(PanelTest, ChangePasswordClearsTheMessageAndAsksForTheSheet) {
    signIn(profileJson());
    PlatformAccountPanel panel(state);
    state.setMessage("earlier");
    EXPECT_FALSE(panel.messageLine()->isHidden());
    EXPECT_EQ(panel.messageLine()->text(), QStringLiteral("earlier"));
    // Clicking "修改密码" clears the state's message, which also hides the message line, and asks for
    // the change-password sheet.
    panel.details()->changePasswordButton()->click();
    EXPECT_FALSE(state.message());
    EXPECT_TRUE(panel.messageLine()->isHidden());
    EXPECT_TRUE(panel.viewState().showChangePassword);
}

TEST_F(PanelTest, SignOutIsDisabledWhileTheStateIsBusyAndEndsInTheSignedOutSlot) {
    signIn(profileJson());
    PlatformAccountPanel panel(state);
    EXPECT_TRUE(panel.busyIndicator()->isHidden());
    service.answer("POST", "/v1/auth/logout",
                   vexilo::testing::ScriptedAnswer{.body = "{}", .delay = std::chrono::milliseconds(300)});
    panel.details()->signOutButton()->click();
    ASSERT_TRUE(state.busy());
    EXPECT_FALSE(panel.busyIndicator()->isHidden());
    EXPECT_FALSE(panel.details()->signOutButton()->isEnabled());
    ASSERT_TRUE(vexilo::testing::waitUntil([&] { return !state.busy(); }));
    EXPECT_FALSE(state.profile());
    // After sign-out the details hide and the signed-out slot shows in their place.
    EXPECT_TRUE(panel.details()->isHidden());
    EXPECT_FALSE(panel.signedOutSlot()->isHidden());
    EXPECT_TRUE(panel.busyIndicator()->isHidden());
}

TEST_F(PanelTest, ARefusedUpgradeShowsTheReasonAndOpensNoSheet) {
    signIn(profileJson());  // no upgrade_url
    PlatformAccountPanel panel(state);
    panel.details()->upgradeButton()->click();
    // The upgrade button stays disabled while loadingUpgrade is set, and the test waits for that
    // flag to drop.
    EXPECT_FALSE(panel.details()->upgradeButton()->isEnabled());
    ASSERT_TRUE(vexilo::testing::waitUntil([&] { return !panel.viewState().loadingUpgrade; }));
    EXPECT_EQ(state.message(), "管理员尚未配置有效的会员升级页面。");
    EXPECT_EQ(panel.messageLine()->text(), QStringLiteral("管理员尚未配置有效的会员升级页面。"));
    // A refused upgrade opens no sheet and re-enables the button.
    EXPECT_EQ(panel.upgradeSheet(), nullptr);
    EXPECT_TRUE(panel.details()->upgradeButton()->isEnabled());
}

TEST_F(PanelTest, APanelGoneBeforeItsLookupEndsIsNotWritten) {
    signIn(profileJson());
    auto panel = std::make_unique<PlatformAccountPanel>(state);
    // The device answer is delayed by 200 ms, so the upgrade lookup is still running when the
    // panel is destroyed.
    service.answer("POST", "/v1/account/device",
                   vexilo::testing::ScriptedAnswer{.body = profileJson().dump(),
                                                   .delay = std::chrono::milliseconds(200)});
    panel->details()->upgradeButton()->click();
    panel.reset();
    // Polls until the state's message arrives, which shows the outcome reached the state after the
    // panel was gone.
    ASSERT_TRUE(vexilo::testing::waitUntil([&] { return state.message().has_value(); }));
    EXPECT_EQ(state.message(), "管理员尚未配置有效的会员升级页面。") << "the state still hears the outcome";
}

}  // namespace
}  // namespace vexilo::accountui::testing
