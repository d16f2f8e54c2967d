// The account state over recording collaborators: the order of an account change, when it runs, the message
// rules, the busy guards, the invalidation notice, the refresh loop on a fake clock and the stale-refresh
// mend.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <deque>

#include "QtTestApplication.h"
#include "RecordingWhatsAppLink.h"
#include "ScriptedStep.h"
#include "TemporaryFolder.h"
#include "account/cache/SharedTranslationCache.h"
#include "account/client/PlatformNotifications.h"
#include "app/account-ui/PlatformAccountState.h"
#include "vexilo/platform/FakeClock.h"

namespace vexilo::accountui {
namespace {

using account::AccountError;
using account::PlatformError;
using account::PlatformProfile;
using session::testing::ScriptedStep;
using ProfileResult = Expected<PlatformProfile, AccountError>;

// Endpoint given to the state and also fed into scopeOf. The upgrade tests expect relative upgrade
// addresses to be resolved against it.
constexpr char kEndpoint[] = "https://accounts.example.com";

// Each profile is on the plus plan with nonzero text and voice limits, so signing it in publishes
// "quota text voice". Tests tell profiles apart only by userId.
PlatformProfile profileOf(const std::string& user) {
    PlatformProfile profile;
    profile.userId = user;
    profile.plan = "plus";
    profile.usage.limitTokens = 1000;
    profile.usage.voiceLimitSeconds = 600;
    return profile;
}

// Builds the value the state is expected to store under "platformAccountScope". The endpoint and
// the user are joined by a NUL byte and then hashed, so "ab" + "c" and "a" + "bc" give different
// inputs.
std::string scopeOf(const std::string& user) {
    std::string text = kEndpoint;
    text += '\0';
    text += user;
    return account::SharedTranslationCache::hash(text);
}

// Runs five fixed passes of the event loop rather than waiting for idle. This lets queued
// coroutine continuations, fake-clock timers and signal deliveries reach the state before a test
// checks it.
void settle() {
    for (int turn = 0; turn < 5; ++turn) {
        QCoreApplication::processEvents();
    }
}

class PlatformAccountStateTest : public ::testing::Test {
  protected:
    // When the sidebar resets, records the stored scope, or an empty string if none is stored. The
    // sign-in test sees the new user's scope here, so the scope is written before the sidebar
    // reset runs.
    PlatformAccountStateTest() {
        whatsApp.onReset = [this] {
            calls.push_back("scope " + preferences.string("platformAccountScope").value_or(""));
        };
    }

    /// Profile answers: the next scripted result, or "login_required" when none is left; held while
    /// `profileStep` is.
    QCoro::Task<ProfileResult> nextProfile() {
        // Counted before the wait, so a request held on profileStep already shows in profileCalls.
        ++profileCalls;
        co_await profileStep.wait();
        // With nothing scripted, the refresh sees a signed-out answer. A fresh fixture therefore
        // starts signed out.
        if (profiles.empty()) {
            co_return Unexpected(AccountError(PlatformError{"login_required"}));
        }
        ProfileResult result = profiles.front();
        profiles.pop_front();
        co_return result;
    }
    // Wraps an already known result in a task, for services that finish at once.
    QCoro::Task<ProfileResult> answer(ProfileResult result) { co_return result; }
    QCoro::Task<> stopSession() {
        calls.push_back("session.stop");
        // Records the stop first and may then hang on stopStep. This keeps the state busy in the
        // middle of an account change.
        co_await stopStep.wait();
    }
    QCoro::Task<> signOut() {
        calls.push_back("account.logout");
        co_return;
    }

    // Every service captures this, so the fixture must outlive the state. state_ is declared last
    // and is therefore destroyed first.
    AccountStateServices services() {
        AccountStateServices made{.preferences = preferences};
        made.profile = [this] { return nextProfile(); };
        made.login = [this](std::string user, std::string) {
            calls.push_back("account.login " + user);
            // Uses the scripted loginResult when one is set; otherwise it signs in a fresh profile
            // for the given user. The password is ignored.
            return answer(loginResult.value_or(profileOf(user)));
        };
        made.registerAccount = [this](std::string user, std::string) {
            calls.push_back("account.register " + user);
            return answer(profileOf(user));
        };
        // Both passwords are ignored. By default the answer is a successful alice profile; tests
        // replace passwordResult to script a failure.
        made.changePassword = [this](std::string, std::string) { return answer(passwordResult); };
        made.logout = [this] { return signOut(); };
        // Fails with bridgeFailure when set, and otherwise succeeds. A bridge failure reaches the
        // state's message even while signed out.
        made.startBridge = [this]() -> Expected<void, account::BridgeStartError> {
            if (bridgeFailure) {
                return Unexpected(account::BridgeStartError{*bridgeFailure});
            }
            return {};
        };
        made.stopSession = [this] { return stopSession(); };
        made.resetSessionHistory = [this] { calls.push_back("session.resetHistory"); };
        made.showSessionError = [this](const std::string& text) { calls.push_back("session.error " + text); };
        made.whatsApp = &whatsApp;
        made.endpoint = kEndpoint;
        made.clock = &clock;
        return made;
    }

    // Builds the state lazily, so a test can first script profiles, loginResult or bridgeFailure,
    // or install its own state_. Calling state_.reset() gives a fresh state over the same fixture,
    // preferences and call list.
    PlatformAccountState& state() {
        if (!state_) {
            state_ = std::make_unique<PlatformAccountState>(services());
        }
        return *state_;
    }
    void run(QCoro::Task<> task) { vexilo::testing::runTask(std::move(task)); }
    /// Signs `user` in through a refresh and forgets the calls that made.
    void signedInAs(const std::string& user) {
        profiles.push_back(profileOf(user));
        run(state().refresh());
        calls.clear();
    }

    // Members are built in declaration order, so the Qt application exists before the preferences
    // store and the WhatsApp recorder.
    QCoreApplication& application = vexilo::testing::qtApplication();
    vexilo::testing::IsolatedHome home;
    platform::PreferencesStore preferences =
        platform::PreferencesStore::named(platform::kAppPreferencesDomain);
    platform::FakeClock clock;
    std::vector<std::string> calls;
    // Writes into calls, so WhatsApp steps and session steps appear in one list in the order they
    // happened. calls is declared before this member, so the reference is bound to a constructed
    // vector.
    vexilo::testing::RecordingWhatsAppLink whatsApp{calls};
    std::deque<ProfileResult> profiles;
    int profileCalls = 0;
    ScriptedStep profileStep;
    ScriptedStep stopStep;
    std::optional<ProfileResult> loginResult;
    ProfileResult passwordResult = profileOf("alice");
    std::optional<PlatformError> bridgeFailure;
    std::unique_ptr<PlatformAccountState> state_;
};

// A login_required answer on the first refresh publishes an empty quota, hides translation and
// stops WhatsApp. It does not stop the session or write a scope.
TEST_F(PlatformAccountStateTest, AFirstRefreshWithoutLoginRunsNoAccountChange) {
    run(state().refresh());
    EXPECT_FALSE(state().profile());
    EXPECT_FALSE(state().message());
    EXPECT_EQ(calls, (std::vector<std::string>{"quota - -", "sidebar.translation no", "whatsapp.stop"}));
    EXPECT_FALSE(preferences.string("platformAccountScope"));
}

// For the first sign-in, the session and WhatsApp stop before the sidebar and history reset. The
// quota, translation and WhatsApp start are published only after those resets.
TEST_F(PlatformAccountStateTest, ASignInRunsTheAccountChangeStepsInOrder) {
    profiles.push_back(profileOf("alice"));
    run(state().refresh());
    ASSERT_TRUE(state().profile());
    EXPECT_EQ(calls,
              (std::vector<std::string>{"session.stop", "whatsapp.stop", "sidebar.reset",
                                        "scope " + scopeOf("alice"), "session.resetHistory",
                                        "quota text voice", "sidebar.translation yes", "whatsapp.start"}));
}

// Refreshing the same user republishes only the last three steps. Switching to bob runs exactly
// one account change: one history reset and one new scope.
TEST_F(PlatformAccountStateTest, TheSameUserAgainOnlyRepublishesAndAnotherUserChangesOnce) {
    signedInAs("alice");
    profiles.push_back(profileOf("alice"));
    run(state().refresh());
    EXPECT_EQ(calls,
              (std::vector<std::string>{"quota text voice", "sidebar.translation yes", "whatsapp.start"}));

    calls.clear();
    run(state().login("bob", "secret", false));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "session.resetHistory"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "scope " + scopeOf("bob")), 1);
    EXPECT_EQ(state().profile()->userId, "bob");
    EXPECT_FALSE(state().busy());
}

// Each case is whether alice was signed in first, the refresh error code, whether the profile
// survives, and the expected message. When signed out, the same service_unavailable code shows
// nothing, while the two device codes show their own text.
TEST_F(PlatformAccountStateTest, RefreshFailuresFollowTheMessageRules) {
    struct Case {
        bool signedIn;
        std::string code;
        bool staysSignedIn;
        std::optional<std::string> message;
    };
    const std::vector<Case> cases{
        {true, "service_unavailable", true, PlatformError{"service_unavailable"}.errorDescription()},
        {true, "session_revoked", false, std::nullopt},
        {false, "free_device_limit", false, "这台机器的免费账号名额已满，请联系管理员或使用付费会员。"},
        {false, "machine_identifier_required", false, "请使用新版 App 登录并登记机器标识。"},
        {false, "service_unavailable", false, std::nullopt},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.code);
        // Each case gets a new state, but calls, profiles and preferences carry over. Each case
        // pushes and consumes exactly one scripted answer.
        state_.reset();
        if (item.signedIn) {
            signedInAs("alice");
        }
        profiles.push_back(Unexpected(AccountError(PlatformError{item.code})));
        run(state().refresh());
        EXPECT_EQ(state().profile().has_value(), item.staysSignedIn);
        EXPECT_EQ(state().message(), item.message);
    }
    // The next successful refresh clears the message.
    state_.reset();
    signedInAs("alice");
    profiles.push_back(Unexpected(AccountError(PlatformError{"service_unavailable"})));
    run(state().refresh());
    profiles.push_back(profileOf("alice"));
    run(state().refresh());
    EXPECT_FALSE(state().message());
}

TEST_F(PlatformAccountStateTest, AccountOperationsWhileBusyDoNothingAndPasswordChangeReportsSuccess) {
    signedInAs("alice");
    stopStep.held = true;
    // The task is not run, so logout stays suspended inside stopSession with the state busy. The
    // login and password change that follow return without calling any service.
    auto signingOut = state().logout();  // busy while the session stops
    ASSERT_TRUE(state().busy());
    run(state().login("bob", "secret", false));
    run(state().changePassword("old", "new"));
    EXPECT_EQ(calls, (std::vector<std::string>{"session.stop"}));
    stopStep.release();
    run(std::move(signingOut));
    EXPECT_FALSE(state().profile());
    // Signing out stores the scope hashed for the user "signed-out" rather than removing it.
    EXPECT_EQ(preferences.string("platformAccountScope"), scopeOf("signed-out"));

    auto forced = profileOf("alice");
    forced.mustChangePassword = true;
    loginResult = forced;
    run(state().login("alice", "secret", false));
    // A profile that must change its password signs in, but the last step stops WhatsApp instead
    // of starting it.
    EXPECT_EQ(calls.back(), "whatsapp.stop");
    calls.clear();
    // A successful change clears mustChangePassword, shows the success text and starts WhatsApp.
    run(state().changePassword("old", "new"));
    EXPECT_EQ(state().message(), "密码已更新。");
    EXPECT_EQ(calls.back(), "whatsapp.start");
    EXPECT_FALSE(state().profile()->mustChangePassword);

    passwordResult = Unexpected(AccountError(PlatformError{"password_length"}));
    // A failed change shows the error's own text and keeps the user signed in.
    run(state().changePassword("old", "short"));
    EXPECT_EQ(state().message(), "密码长度须为10至128个字符。");
    EXPECT_TRUE(state().profile());
}

TEST_F(PlatformAccountStateTest, StartServesRefreshesEveryThirtySecondsAndShowsInvalidationMessages) {
    bridgeFailure = PlatformError{"another_app_instance"};
    state().start();
    // The second start does not add a request: profileCalls stays at 1.
    state().start();
    settle();
    EXPECT_TRUE(state().started());
    EXPECT_EQ(profileCalls, 1);
    EXPECT_EQ(state().message(),
              "另一个 Vexilo 实例正在运行，请使用已有窗口。");  // failures while signed out stay hidden

    // At 29 seconds no refresh has run; the 30th second triggers the second profile request.
    clock.advance(std::chrono::seconds(29));
    settle();
    EXPECT_EQ(profileCalls, 1);
    clock.advance(std::chrono::seconds(1));
    settle();
    EXPECT_EQ(profileCalls, 2);

    calls.clear();
    // The shared sessionInvalidated signal makes the state run a refresh. The session stops first,
    // the session error comes last, and the signal's text becomes the message.
    emit account::PlatformNotifications::shared().sessionInvalidated(QStringLiteral("实时会话已失效。"));
    settle();
    EXPECT_EQ(profileCalls, 3);
    EXPECT_EQ(calls.front(), "session.stop");
    EXPECT_EQ(calls.back(), "session.error 实时会话已失效。");
    EXPECT_EQ(state().message(), "实时会话已失效。");
}

TEST_F(PlatformAccountStateTest, ARefreshOvertakenByASignOutDropsItsProfile) {
    signedInAs("alice");
    profileStep.held = true;
    profiles.push_back(profileOf("alice"));
    // The refresh is held after its profile request. The logout below completes while the refresh
    // waits.
    auto refreshing = state().refresh();
    ASSERT_TRUE(profileStep.waiting());
    run(state().logout());
    ASSERT_FALSE(state().profile());
    profileStep.release();
    // The released refresh still answers alice, but the state keeps the signed-out profile and
    // scope.
    run(std::move(refreshing));
    EXPECT_FALSE(state().profile());
    EXPECT_EQ(preferences.string("platformAccountScope"), scopeOf("signed-out"));
}

TEST_F(PlatformAccountStateTest, AppliesRunOneAtATimeInCallOrder) {
    stopStep.held = true;
    profiles.push_back(profileOf("alice"));
    // alice's refresh starts applying and hangs in stopSession.
    auto refreshing = state().refresh();  // alice's apply waits on the session's stop
    settle();
    // bob's login starts while alice's apply is still held.
    auto signingIn = state().login("bob", "secret", false);
    settle();
    stopStep.release();
    run(std::move(signingIn));
    run(std::move(refreshing));
    // bob ends up signed in with his scope stored. alice's apply, which was started first, cannot
    // overwrite his.
    EXPECT_EQ(state().profile()->userId, "bob");
    EXPECT_EQ(preferences.string("platformAccountScope"), scopeOf("bob"));
}

TEST_F(PlatformAccountStateTest, UpgradeAddressesAreResolvedAndRefused) {
    // Asking for an upgrade address while signed out fails with login_required before any profile
    // is fetched.
    EXPECT_TRUE(vexilo::testing::runTask(state().upgradeURL()).error().is("login_required"));

    struct Case {
        std::optional<std::string> upgrade;
        std::optional<std::string> address;  // absent: "upgrade_unavailable"
    };
    // A relative address, with or without a leading slash, is resolved against the endpoint, and
    // an absolute https address is kept. The localhost http address is accepted while the other
    // http one is refused, as are user info, another scheme or no address.
    const std::vector<Case> cases{
        {"/billing/upgrade?plan=plus", "https://accounts.example.com/billing/upgrade?plan=plus"},
        {"billing", "https://accounts.example.com/billing"},
        {"https://pay.example.net/x", "https://pay.example.net/x"},
        {"http://localhost:9000/pay", "http://localhost:9000/pay"},
        {"http://pay.example.net/x", std::nullopt},
        {"https://user:pw@pay.example.net/x", std::nullopt},
        {"ftp://pay.example.net/x", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    signedInAs("alice");
    for (const auto& item : cases) {
        SCOPED_TRACE(item.upgrade.value_or("(none)"));
        auto fresh = profileOf("alice");
        fresh.upgradeUrl = item.upgrade;
        // Each upgradeURL call takes one fresh profile from the queue, so every case scripts its
        // own.
        profiles.push_back(fresh);
        const auto address = vexilo::testing::runTask(state().upgradeURL());
        if (item.address) {
            ASSERT_TRUE(address) << address.error().errorDescription();
            EXPECT_EQ(address->toString().toStdString(), *item.address);
        } else {
            EXPECT_TRUE(address.error().is("upgrade_unavailable"));
        }
    }

    profiles.push_back(profileOf("mallory"));
    // A fresh profile for a different user than the signed-in one refuses with account_changed.
    EXPECT_TRUE(vexilo::testing::runTask(state().upgradeURL()).error().is("account_changed"));

    auto member = profileOf("carol");
    // A profile whose only organization role is "member" is refused with
    // team_member_plan_restricted.
    member.organizations =
        std::vector<account::PlatformOrganization>{{.organizationId = "o", .role = "member"}};
    loginResult = member;
    run(state().login("carol", "secret", false));
    EXPECT_TRUE(vexilo::testing::runTask(state().upgradeURL()).error().is("team_member_plan_restricted"));
}

TEST_F(PlatformAccountStateTest, AnEndpointEndingInASlashGivesNoDoubleSlash) {
    auto made = services();
    made.endpoint = std::string(kEndpoint) + "/";
    // Replaces the lazily built state before first use, so signedInAs runs over the slash-ended
    // endpoint.
    state_ = std::make_unique<PlatformAccountState>(std::move(made));
    signedInAs("alice");
    auto fresh = profileOf("alice");
    fresh.upgradeUrl = "billing";
    profiles.push_back(fresh);
    const auto address = vexilo::testing::runTask(state().upgradeURL());
    ASSERT_TRUE(address);
    EXPECT_EQ(address->toString().toStdString(), "https://accounts.example.com/billing");
}

TEST_F(PlatformAccountStateTest, UsageHelpGroupsInTheLocaleAndSaturates) {
    // Signed out, the help text is fixed and needs no profile.
    EXPECT_EQ(state().usageHelp(), "登录后查看会员权益");
    const QLocale previous;
    // An English (US) default locale makes the numbers group with commas, as in 1,234,567.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto profile = profileOf("alice");
    profile.plan = "free";
    // 1,234,567 used plus 5,000 reserved exceeds the 1,000,000 limit, so the remaining amount
    // shows as 0 rather than a negative number.
    profile.usage.usedTokens = 1234567;
    profile.usage.reservedTokens = 5000;
    profile.usage.limitTokens = 1000000;
    // 119 seconds against 3,600 shows as 1 of 60 minutes: the seconds are rounded down to whole
    // minutes.
    profile.usage.authorizedVoiceSeconds = 119;
    profile.usage.voiceLimitSeconds = 3600;
    loginResult = profile;
    run(state().login("alice", "secret", false));
    EXPECT_EQ(state().usageHelp(),
              "文本额度：已使用 1,234,567 / 1,000,000 token\n处理中预留：5,000 token\n剩余：0 token\n"
              "免费额度：累计使用，不按月重置\n语音识别时长：0 / 0 分钟\n语音+视频通话时长：1 / 60 分钟");

    profile.plan = "plus";
    // Using the int64 extremes, limit minus used cannot be computed without overflow. The expected
    // remainder is the int64 maximum less the 5,000 reserved: 9,223,372,036,854,775,807 − 5,000.
    profile.usage.usedTokens = std::numeric_limits<std::int64_t>::min();
    profile.usage.limitTokens = std::numeric_limits<std::int64_t>::max();
    profile.usage.periodEndsAt = 1'767'225'600;  // 2026-01-01 00:00 UTC
    profiles.push_back(profile);
    run(state().refresh());
    const std::string help = state().usageHelp();
    EXPECT_NE(help.find("剩余：9,223,372,036,854,770,807 token\n下次重置："), std::string::npos) << help;
    // Restores the default locale so later tests format numbers as before.
    QLocale::setDefault(previous);
}

}  // namespace
}  // namespace vexilo::accountui
