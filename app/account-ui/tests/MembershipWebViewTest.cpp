// The membership web view on Qt WebEngine against HTML routes of the fake service: the first load, links and
// a redirect kept under "/membership", no new windows, a fresh cookie jar per sheet and the load timeout on
// the fake clock; and the panel's upgrade sheet opened from the looked-up page and closed when the account
// changes.
#include <QPushButton>
#include <QScreen>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <filesystem>

#include "AccountViewsFixture.h"
#include "WaitUntil.h"
#include "app/account-ui/AccountViews.h"
#include "app/account-ui/MembershipBrowserView.h"
#include "app/account-ui/MembershipWebView.h"
#include "app/account-ui/PlatformAccountDetails.h"
#include "app/account-ui/PlatformAccountPanel.h"

namespace vexilo::accountui::testing {
namespace {

using vexilo::testing::RecordedRequest;
using vexilo::testing::ScriptedAnswer;
using vexilo::testing::waitUntil;

// Listed as the first base class, it is built before the fixture's members. When no application
// exists yet, it prepares WebEngine before widgetApplication() creates one, because WebEngine
// setup has to come before the application object.
struct WebEngineFirst {
    WebEngineFirst() {
        if (QCoreApplication::instance() == nullptr) {
            prepareWebEngineProcess();
        }
        vexilo::testing::widgetApplication();
    }
};

ScriptedAnswer html(std::string body, vexilo::testing::HeaderFields headers = {}) {
    // Adds an HTML content type to any headers given, so WebEngine renders the body as a page.
    headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    return ScriptedAnswer{.body = std::move(body), .headers = std::move(headers)};
}

class MembershipWebTest : public WebEngineFirst, public AccountViewsTest {
  protected:
    MembershipWebTest() {
        // Besides the allowed "deeper" link, the page has one link for each way of leaving:
        // another path, a lookalike prefix, an encoded escape, a new window and a redirect.
        service.answer("GET", "/membership/plans",
                       html("<title>Plans</title>"
                            "<a id=deeper href='/membership/plans/plus'>plus</a>"
                            "<a id=away href='/account'>account</a>"
                            "<a id=lookalike href='/membershipx'>x</a>"
                            "<a id=escape href='/membership%2F..%2Faccount'>escape</a>"
                            "<a id=window target=_blank href='/membership/new'>new</a>"
                            "<a id=redirect href='/membership/go-away'>go</a>"));
        service.answer("GET", "/membership/plans/plus", html("<title>Plus</title>"));
        // Answers under /membership but redirects to /account, which lies outside it.
        service.answer(
            "GET", "/membership/go-away",
            ScriptedAnswer{.status = 302, .headers = {{"Location", service.origin() + "/account"}}});
        service.answer("GET", "/account", html("<title>Account</title>"));
        service.answer("GET", "/membership/file",
                       ScriptedAnswer{.body = "data",
                                      .headers = {{"Content-Type", "application/octet-stream"},
                                                  {"Content-Disposition", "attachment; filename=plan.bin"}}});
        // Redirects to itself forever.
        service.answer(
            "GET", "/membership/loop",
            ScriptedAnswer{.status = 302, .headers = {{"Location", service.origin() + "/membership/loop"}}});
        service.answer("GET", "/", html("<title>Home</title>"));
        service.answer("GET", "/membership/cookie",
                       html("<title>Cookie</title>", {{"Set-Cookie", "vx_session=abc; Path=/"}}));
        // Sends the body and then never ends the response, so the load stays running.
        service.answer("GET", "/membership/stall",
                       ScriptedAnswer{.body = "<title>Slow</title>",
                                      .headers = {{"Content-Type", "text/html"}},
                                      .stallAfterBody = true});
    }

    QUrl at(std::string_view path) const {
        return QUrl(QString::fromStdString(service.origin() + std::string(path)));
    }

    /// Makes a view and waits for its first load to end.
    std::unique_ptr<MembershipWebView> open(std::string_view path) {
        // Waiting for a non-empty title as well as the path and the end of loading makes sure the
        // page's content has been parsed, not only that its address changed.
        auto view = std::make_unique<MembershipWebView>(at(path), clock);
        EXPECT_TRUE(waitUntil([&] {
            return view->page()->url().path() == QString::fromUtf8(path) && !view->loading() &&
                   !view->page()->title().isEmpty();
        }));
        return view;
    }
    /// Clicks the link `id` and then `deeper`, waiting for the second: whatever the first did is decided.
    void clickThenDeeper(MembershipWebView& view, const char* id) {
        // A refused click leaves nothing to wait for, so the deeper link is clicked after it. The
        // two scripts run in order, so once Plus shows, the first click has already been handled.
        view.page()->runJavaScript(
            QStringLiteral("document.getElementById('%1').click();").arg(QLatin1String(id)));
        view.page()->runJavaScript(QStringLiteral("document.getElementById('deeper').click();"));
        EXPECT_TRUE(waitUntil([&] { return view.page()->title() == QStringLiteral("Plus"); }));
    }
    std::vector<std::string> paths() const {
        std::vector<std::string> found;
        // Keeps every recorded request in order, including any favicon fetch.
        for (const RecordedRequest& request : service.requests()) {
            found.push_back(request.path);
        }
        return found;
    }
    int requestsFor(std::string_view path) const {
        const auto all = paths();
        return static_cast<int>(std::count(all.begin(), all.end(), path));
    }
};

TEST_F(MembershipWebTest, LinksStayUnderMembershipOnTheOpeningOrigin) {
    // Each refused link gets a fresh view. Ending on the Plus path shows that the refused click
    // did not navigate first.
    for (const char* refused : {"away", "lookalike", "escape", "window"}) {
        SCOPED_TRACE(refused);
        auto view = open("/membership/plans");
        EXPECT_EQ(view->page()->title(), QStringLiteral("Plans"));
        clickThenDeeper(*view, refused);
        EXPECT_EQ(view->page()->url().path(), QStringLiteral("/membership/plans/plus"));
    }
    EXPECT_EQ(requestsFor("/membershipx"), 0);
    EXPECT_EQ(requestsFor("/membership/new"), 0) << "no new windows";
    // No request path may contain "account". That covers both the plain link and the encoded
    // escape.
    for (const auto& path : paths()) {
        EXPECT_EQ(path.find("account"), std::string::npos) << path;
    }
}

TEST_F(MembershipWebTest, ARedirectAwayIsRefusedAndThePageKept) {
    auto view = open("/membership/plans");
    int finished = 0;
    // A load that ends, whether by success or by refusal, counts here. This shows the redirect has
    // been handled before the page is checked.
    QObject::connect(view->page(), &QWebEnginePage::loadFinished, [&finished] { ++finished; });
    view->page()->runJavaScript(QStringLiteral("document.getElementById('redirect').click();"));
    ASSERT_TRUE(waitUntil([&] { return finished > 0; }));
    // The redirect itself is fetched once, but its target is never requested, and the plans page
    // stays in place.
    EXPECT_EQ(requestsFor("/membership/go-away"), 1);
    EXPECT_EQ(requestsFor("/account"), 0);
    EXPECT_EQ(view->page()->url().path(), QStringLiteral("/membership/plans"));
    EXPECT_EQ(view->page()->title(), QStringLiteral("Plans"));
}

TEST_F(MembershipWebTest, AnAddressOutsideMembershipLeavesTheSheetEmpty) {
    MembershipWebView view(at("/"), clock);
    int finished = 0;
    bool succeeded = true;
    QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&](bool ok) {
        ++finished;
        succeeded = ok;
    });
    // The opening address is outside /membership, so the first load fails without any request
    // reaching "/".
    ASSERT_TRUE(waitUntil([&] { return finished > 0; }));
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(requestsFor("/"), 0);
    EXPECT_NE(view.page()->title(), QStringLiteral("Home"));
}

TEST_F(MembershipWebTest, DownloadsAreRefused) {
    auto view = open("/membership/plans");
    std::optional<QWebEngineDownloadRequest::DownloadState> state;
    QObject::connect(view->page()->profile(), &QWebEngineProfile::downloadRequested,
                     [&state](QWebEngineDownloadRequest* download) { state = download->state(); });
    view->page()->load(at("/membership/file"));
    ASSERT_TRUE(waitUntil([&] { return state.has_value(); }));
    EXPECT_EQ(state, QWebEngineDownloadRequest::DownloadCancelled);
    // The download is cancelled, and no file appears in the isolated home's Downloads folder.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Downloads" / "plan.bin"));
}

TEST_F(MembershipWebTest, ARedirectLoopEndsTheLoad) {
    MembershipWebView view(at("/membership/loop"), clock);
    ASSERT_TRUE(waitUntil([&] { return !view.loading(); }));
    // At least two requests show that the redirect was followed before the load gave up.
    EXPECT_GE(requestsFor("/membership/loop"), 2);
}

TEST_F(MembershipWebTest, EachSheetStartsWithoutTheCookiesOfTheLast) {
    {
        auto first = open("/membership/cookie");
        first->page()->load(at("/membership/plans"));
        ASSERT_TRUE(waitUntil([&] { return first->page()->title() == QStringLiteral("Plans"); }));
    }
    auto second = open("/membership/cookie");
    std::vector<std::optional<std::string>> cookies;
    // Favicon fetches are left out, leaving three requests: the first cookie page, the first
    // view's plans page and the second view's cookie page.
    for (const RecordedRequest& request : service.requests()) {
        if (request.path != "/favicon.ico") {
            cookies.push_back(request.header("Cookie"));
        }
    }
    ASSERT_EQ(cookies.size(), 3U);
    EXPECT_FALSE(cookies[0]);
    EXPECT_EQ(cookies[1], "vx_session=abc") << "the sheet keeps its own cookies";
    EXPECT_FALSE(cookies[2]) << "the next sheet does not";
}

TEST_F(MembershipWebTest, AStalledLoadIsStoppedAfterSixtySecondsOfTheClock) {
    MembershipWebView view(at("/membership/stall"), clock);
    ASSERT_TRUE(waitUntil([&] { return view.loading() && requestsFor("/membership/stall") == 1; }));
    // The timeout runs on the fake clock. One second short of it, and after pending events have
    // run, the load must still be going. The last second then stops it.
    clock.advance(MembershipWebView::kLoadTimeout - std::chrono::seconds(1));
    session::testing::settle();
    EXPECT_TRUE(view.loading());
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(waitUntil([&] { return !view.loading(); }));
}

TEST_F(MembershipWebTest, TheBrowserSheetHasItsTitleCloseAndSize) {
    QWidget window;
    MembershipBrowserView sheet(at("/membership/plans"), clock, &window);
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("会员与升级"));
    EXPECT_EQ(sheet.closeButton()->text(), QStringLiteral("关闭"));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The sheet takes its size from the primary screen's available area, by the same rule as the
    // table test.
    EXPECT_EQ(sheet.size(), membershipSheetSize(area));
    sheet.show();
    int rejected = 0;
    QObject::connect(&sheet, &QDialog::rejected, [&rejected] { ++rejected; });
    // The close button rejects the dialog, and it does so once.
    sheet.closeButton()->click();
    EXPECT_EQ(rejected, 1);
}

class UpgradeSheetTest : public MembershipWebTest {
  protected:
    // The profile carries a relative upgrade_url. The panel resolves it against the service's
    // origin.
    UpgradeSheetTest() {
        nlohmann::json profile = profileJson();
        profile["upgrade_url"] = "membership/plans?from=app";
        signIn(profile);
    }
    // Returns the profile the service answered with at sign-in, so a test can derive variants of
    // the buyer from it.
    nlohmann::json buyer() const { return signInService.profile; }
};

TEST_F(UpgradeSheetTest, TwoQuickPressesLookUpOnceAndOpenOneSheetOnTheRelativeAddress) {
    PlatformAccountPanel panel(state);
    // Device lookups made during sign-in are counted first, so only the presses are measured.
    const int before = requestsTo("/v1/account/device");
    panel.details()->upgradeButton()->click();
    // Two quick presses make a single lookup and open a single sheet.
    panel.details()->upgradeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return panel.upgradeSheet() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !panel.viewState().loadingUpgrade; }));
    EXPECT_EQ(requestsTo("/v1/account/device"), before + 1);
    EXPECT_EQ(panel.findChildren<MembershipBrowserView*>().size(), 1);
    ASSERT_TRUE(panel.viewState().upgradePage);
    EXPECT_EQ(panel.viewState().upgradePage->url, at("/membership/plans?from=app"));
    EXPECT_EQ(panel.upgradeSheet()->webView()->origin(), at("/membership/plans?from=app"));
    ASSERT_TRUE(waitUntil(
        [&] { return panel.upgradeSheet()->webView()->page()->title() == QStringLiteral("Plans"); }));

    const QUuid first = panel.viewState().upgradePage->id;
    // Rejecting the sheet drops both the page and the sheet. A new press then opens a page with a
    // new id.
    panel.upgradeSheet()->reject();
    EXPECT_FALSE(panel.viewState().upgradePage);
    EXPECT_EQ(panel.upgradeSheet(), nullptr);
    panel.details()->upgradeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return panel.upgradeSheet() != nullptr; }));
    EXPECT_NE(panel.viewState().upgradePage->id, first);
}

TEST_F(UpgradeSheetTest, AnotherUserLosingTheRightToBuyOrSigningOutClosesTheSheet) {
    PlatformAccountPanel panel(state);
    const auto openSheet = [&] {
        panel.details()->upgradeButton()->click();
        return waitUntil([&] { return panel.upgradeSheet() != nullptr; });
    };
    ASSERT_TRUE(openSheet());
    nlohmann::json other = buyer();
    // The same profile under another user id closes an open sheet.
    other["user_id"] = "user-2";
    publish(other);
    EXPECT_EQ(panel.upgradeSheet(), nullptr) << "another user";

    ASSERT_TRUE(openSheet());
    nlohmann::json member = other;
    // A member role in an organisation takes away the right to buy: the sheet closes and the
    // upgrade button hides.
    member["organizations"] = nlohmann::json::array({organisation("o1", "Alpha", "member")});
    publish(member);
    EXPECT_EQ(panel.upgradeSheet(), nullptr) << "no longer allowed to buy";
    EXPECT_TRUE(panel.details()->upgradeButton()->isHidden());

    // Publishing the other user's profile again restores the right to buy, so the sheet can open
    // before signing out.
    publish(other);
    ASSERT_TRUE(openSheet());
    panel.details()->signOutButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !state.profile(); }));
    EXPECT_EQ(panel.upgradeSheet(), nullptr) << "signed out";
}

}  // namespace
}  // namespace vexilo::accountui::testing
