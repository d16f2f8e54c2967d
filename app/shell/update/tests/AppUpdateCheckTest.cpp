/*
 * Runs AppUpdate::check against an UpdateWorld whose fake TLS service answers the feed path with
 * signed or scripted bodies, then reads back the offered release, the status text and the busy
 * flag. The cases cover which release select keeps, how a manual check reports where an automatic
 * one stays quiet, and the transfer rules of UpdateConnection: exact status 200, the feed byte
 * limit, redirects held to the origin's host and port, and https-only origins. Failures (bad
 * signature, undecodable payload, untrusted certificate, a server closing mid-body) must keep an
 * earlier offer and must never leave the check looking unfinished.
 */
#include <gtest/gtest.h>

#include "UpdateTestSupport.h"

using vexilo::shell::AppUpdate;
using vexilo::shell::testing::kDecodingText;
using vexilo::shell::testing::kFeedPath;
using vexilo::shell::testing::kFoundText;
using vexilo::shell::testing::kUnavailableText;
using vexilo::shell::testing::kUpToDateText;
using vexilo::shell::testing::releaseJson;
using vexilo::shell::testing::ScriptedAnswer;
using vexilo::shell::testing::UpdateWorld;
using vexilo::testing::FakeAccountService;
using vexilo::testing::runTask;
using vexilo::testing::TlsIdentity;

namespace {

// Returns a copy of release with one member replaced, so each case varies one base record.
nlohmann::json with(nlohmann::json release, const char* key, nlohmann::json value) {
    release[key] = std::move(value);
    return release;
}

}  // namespace

TEST(AppUpdateCheck, OffersTheSelectedReleaseOrSaysThereIsNone) {
    auto first = releaseJson("2.0", 45);
    // Same build as first but with other notes; the notes check further down shows which of the
    // two equal builds was kept.
    auto second = with(releaseJson("2.0-b", 45), "notes", "second");
    struct Case {
        const char* name;
        std::vector<nlohmann::json> releases;
        bool manual;
        std::optional<std::string> offered;
        QString status;
    };
    // An automatic check that finds nothing leaves the status empty, while a manual one reports up
    // to date; the equal-build case shows that select requires a strictly newer build.
    const Case cases[] = {
        {"empty list, manual", {}, true, std::nullopt, kUpToDateText},
        {"empty list, automatic", {}, false, std::nullopt, ""},
        {"two of the highest build", {releaseJson("1.9", 44), first, second}, false, "2.0", kFoundText},
        {"an equal build (a replayed old feed)", {releaseJson("1.9", 44)}, true, std::nullopt, kUpToDateText},
        {"a lower build", {releaseJson("1.0", 3)}, true, std::nullopt, kUpToDateText},
        {"a higher minimumOS", {with(first, "minimumOS", 13)}, true, std::nullopt, kUpToDateText},
        {"another architecture", {with(first, "architecture", "arm64")}, true, std::nullopt, kUpToDateText},
        {"another variant", {with(first, "variant", "lite")}, true, std::nullopt, kUpToDateText},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh world, so no offer or status carries over between cases.
        UpdateWorld world;
        world.serveFeed(c.releases);
        const auto updater = world.updater();
        runTask(updater->check(c.manual));
        EXPECT_EQ(updater->release().has_value(), c.offered.has_value()) << c.name;
        if (c.offered && updater->release()) {
            EXPECT_EQ(updater->release()->version.toStdString(), *c.offered) << c.name;
            EXPECT_EQ(updater->release()->notes, "fixes") << c.name << ": the first listed wins";
        }
        EXPECT_EQ(updater->status(), c.status) << c.name;
        EXPECT_FALSE(updater->busy()) << c.name;
    }
}

TEST(AppUpdateCheck, AnAutomaticCheckThatFindsNothingClearsAnEarlierOffer) {
    UpdateWorld world;
    world.serveFeed({releaseJson("2.0", 45)});
    const auto updater = world.updater();
    int changes = 0;
    // Each of the two checks changes the offer, once set and once cleared, so two signals are
    // expected.
    QObject::connect(updater.get(), &AppUpdate::changed, [&] { ++changes; });
    runTask(updater->check(false));
    ASSERT_TRUE(updater->release().has_value());
    EXPECT_EQ(updater->status(), kFoundText);
    world.serveFeed({});
    runTask(updater->check(false));
    EXPECT_FALSE(updater->release().has_value());
    EXPECT_EQ(updater->status(), "");
    EXPECT_EQ(changes, 2);
}

TEST(AppUpdateCheck, VariantAndBuildOfTheApplicationChooseTheRelease) {
    UpdateWorld world;
    world.serveFeed({with(releaseJson("2.0", 45), "variant", "lite"), releaseJson("1.0", 1)});
    auto settings = world.settings();
    settings.variant = "lite";
    // "1.2" parses as 0 because of the trailing ".2", so any release with a positive build is
    // newer.
    settings.build = vexilo::shell::parseBuildNumber("1.2");
    const auto updater = world.updater(settings);
    runTask(updater->check(true));
    ASSERT_TRUE(updater->release().has_value());
    EXPECT_EQ(updater->release()->build, 45);
    settings.variant = "full";
    // Same settings but the full variant: the lite build 45 no longer fits and only the build 1
    // release is left.
    const auto full = world.updater(settings);
    runTask(full->check(true));
    ASSERT_TRUE(full->release().has_value()) << "build 0 takes any positive build";
    EXPECT_EQ(full->release()->build, 1);
}

TEST(AppUpdateCheck, FeedResponsesOutsideTheRulesAreUnavailable) {
    UpdateWorld world;
    FakeAccountService otherPort(TlsIdentity::loopback());
    const std::string feed = world.signer.feed({releaseJson("2.0", 45)});
    // A second service on another port serves the same signed feed, so a redirect to it can fail
    // only on the port rule.
    otherPort.answer("GET", kFeedPath, ScriptedAnswer::text(200, feed));
    // The same feed under another path of the main service, for redirects that keep its host and
    // port.
    world.service.answer("GET", "/same-host", ScriptedAnswer::text(200, feed));
    const auto redirect = [](const std::string& location) {
        ScriptedAnswer answer = ScriptedAnswer::text(302, "");
        answer.headers = {{"Location", location}};
        return answer;
    };
    const std::string port = std::to_string(world.service.port());
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        QString status;
    };
    // 262,145 bytes is one over kFeedByteLimit; the localhost redirect keeps the port but changes
    // the host text, which allowed compares literally.
    const Case cases[] = {
        {"status 201", ScriptedAnswer::text(201, feed), kUnavailableText},
        {"status 404", ScriptedAnswer::text(404, feed), kUnavailableText},
        {"262,145 bytes", ScriptedAnswer::text(200, std::string(262'145, ' ')), kUnavailableText},
        {"a redirect to another port", redirect(otherPort.origin() + kFeedPath), kUnavailableText},
        {"a redirect to another host", redirect("https://localhost:" + port + "/same-host"),
         kUnavailableText},
        {"a redirect on the same host and port", redirect(world.service.origin() + "/same-host"), kFoundText},
    };
    for (const auto& c : cases) {
        // Replaces the feed path's answer each round; the /same-host answer stays registered.
        world.service.answer("GET", kFeedPath, c.answer);
        const auto updater = world.updater();
        runTask(updater->check(true));
        EXPECT_EQ(updater->status(), c.status) << c.name;
    }
}

TEST(AppUpdateCheck, AFeedOfExactlyTheLimitIsRead) {
    UpdateWorld world;
    std::string feed = world.signer.feed({releaseJson("2.0", 45)});
    // Pads the signed feed with spaces to exactly 262,144 bytes; trailing white space is still
    // valid JSON, and a body equal to the limit is not over it.
    feed.append(262'144 - feed.size(), ' ');
    world.serveFeedBody(feed);
    const auto updater = world.updater();
    runTask(updater->check(true));
    EXPECT_EQ(updater->status(), kFoundText);
}

TEST(AppUpdateCheck, AnOriginThatIsNotHttpsSendsNothing) {
    UpdateWorld world;
    world.serveFeed({releaseJson("2.0", 45)});
    // An http origin, an empty one and one whose host holds a space; none may reach the service,
    // which the empty request list checks.
    for (const QString& origin : {QStringLiteral("http://127.0.0.1:") + QString::number(world.service.port()),
                                  QString(), QStringLiteral("https://bad host")}) {
        auto settings = world.settings();
        settings.configuredOrigin = origin;
        const auto updater = world.updater(settings);
        runTask(updater->check(true));
        EXPECT_EQ(updater->status(), kUnavailableText) << origin.toStdString();
        runTask(updater->check(false));
        EXPECT_EQ(updater->status(), kUnavailableText) << "an automatic check writes nothing on failure";
    }
    EXPECT_TRUE(world.service.requests().empty());
}

TEST(AppUpdateCheck, TheBuildTimeOriginServesWhenNoneIsConfigured) {
    UpdateWorld world;
    world.serveFeed({releaseJson("2.0", 45)});
    auto settings = world.settings();
    // The build-time origin carries a trailing slash, which allowed ignores since only scheme,
    // host and port are compared.
    settings.defaultOrigin = *settings.configuredOrigin + "/";
    settings.configuredOrigin.reset();
    const auto updater = world.updater(settings);
    runTask(updater->check(true));
    EXPECT_EQ(updater->status(), kFoundText);
}

TEST(AppUpdateCheck, FailuresKeepTheOfferAndShowOnlyWhenManual) {
    UpdateWorld world;
    world.serveFeed({releaseJson("2.0", 45)});
    const auto updater = world.updater();
    runTask(updater->check(false));
    ASSERT_TRUE(updater->release().has_value());

    std::string tampered = world.signer.feed({releaseJson("2.0", 45)});
    // Flips the low bit of a character near the start of the payload value, so the envelope no
    // longer passes its checks.
    tampered[tampered.find("payload") + 12] ^= 1;
    world.serveFeedBody(tampered);
    // An automatic check that fails keeps both the offer and the earlier status.
    runTask(updater->check(false));
    EXPECT_EQ(updater->status(), kFoundText);
    // A manual failure replaces the status with its own text but still keeps the offer.
    runTask(updater->check(true));
    EXPECT_TRUE(updater->release().has_value());
    EXPECT_NE(updater->status(), kFoundText);

    // Correctly signed, but the record lacks required members, so the decoding text is shown and
    // the offer stays.
    world.serveFeedBody(world.signer.envelope("[{\"version\":\"2.0\"}]"));
    runTask(updater->check(true));
    EXPECT_EQ(updater->status(), kDecodingText);
    EXPECT_TRUE(updater->release().has_value());
}

TEST(AppUpdateCheck, AnUntrustedCertificateOrAStalledServerIsAClearFailure) {
    UpdateWorld world;
    world.serveFeed({releaseJson("2.0", 45)});
    auto settings = world.settings();
    // With no anchors the system authorities are used, and they do not trust the fake service's
    // certificate.
    settings.trustAnchors.clear();
    const auto untrusted = world.updater(settings);
    runTask(untrusted->check(true));
    EXPECT_FALSE(untrusted->release().has_value());
    EXPECT_FALSE(untrusted->status().isEmpty());
    EXPECT_NE(untrusted->status(), QStringLiteral("正在检查更新…"));

    // A body cut off inside the JSON that then stalls, so the transfer can end only when the
    // connection goes away.
    ScriptedAnswer closing = ScriptedAnswer::text(200, "{\"payload\":");
    closing.stallAfterBody = true;
    closing.delay = std::chrono::milliseconds(0);
    world.service.answer("GET", kFeedPath, closing);
    // Closed mid-body: the server goes away while the body is incomplete.
    auto other = std::make_unique<FakeAccountService>(TlsIdentity::loopback());
    other->answer("GET", kFeedPath, closing);
    settings = world.settings();
    settings.configuredOrigin = QString::fromStdString(other->origin());
    const auto updater = world.updater(settings);
    auto check = updater->check(true);
    // Destroying the second service after 200 ms closes the connection mid-body; the check must
    // end with an error text, not the checking text.
    QTimer::singleShot(200, [&] { other.reset(); });
    runTask(std::move(check));
    EXPECT_FALSE(updater->release().has_value());
    EXPECT_NE(updater->status(), QStringLiteral("正在检查更新…"));
    EXPECT_FALSE(updater->status().isEmpty());
}
