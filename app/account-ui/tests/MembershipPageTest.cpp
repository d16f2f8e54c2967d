// The membership rule and the sheet's size as tables, and fresh pages for the same address.
#include <gtest/gtest.h>

#include "app/account-ui/MembershipPage.h"

namespace vexilo::accountui {
namespace {

TEST(MembershipNavigation, StaysOnTheOpeningOriginUnderMembership) {
    // Only the origin's scheme, host, port and the /membership path matter. Its query does not
    // restrict the allowed addresses.
    const QUrl origin(QStringLiteral("https://accounts.example.com/membership?plan=plus"));
    // The path must be /membership itself or lie below "/membership/", so "membershipx" and
    // "membership-plans" fail. Dot segments, and encoded slashes, backslashes or dots, are
    // refused. "..plans" is only an ordinary segment name, so it is allowed. A suffixed host,
    // another scheme or another port is refused. An explicit 443 on https matches the origin.
    const std::pair<const char*, bool> cases[] = {
        {"https://accounts.example.com/membership", true},
        {"https://accounts.example.com/membership/", true},
        {"https://accounts.example.com/membership/plans/plus?x=1#top", true},
        {"https://accounts.example.com:443/membership/plans", true},
        {"https://accounts.example.com/membershipx", false},
        {"https://accounts.example.com/membership-plans", false},
        {"https://accounts.example.com/account", false},
        {"https://accounts.example.com/", false},
        {"https://other.example.com/membership", false},
        {"https://accounts.example.com.evil.test/membership", false},
        {"http://accounts.example.com/membership", false},
        {"https://accounts.example.com:8443/membership", false},
        {"https://user@accounts.example.com:8443/membership", false},
        {"https://accounts.example.com/membership/../account", false},
        {"https://accounts.example.com/membership/./plans", false},
        {"https://accounts.example.com/membership/%2e%2e/account", false},
        {"https://accounts.example.com/membership%2F..%2Faccount", false},
        {"https://accounts.example.com/membership/%2fadmin", false},
        {"https://accounts.example.com/membership/%5C..%5Caccount", false},
        {"https://accounts.example.com/membership/%5cx", false},
        {"https://accounts.example.com/membership/..plans", true},
        {"about:blank", false},
        {"data:text/html,<a>", false},
        {"", false},
    };
    for (const auto& [address, allowed] : cases) {
        SCOPED_TRACE(address);
        EXPECT_EQ(membershipNavigationAllowed(origin, QUrl(QString::fromUtf8(address))), allowed);
    }
}

TEST(MembershipNavigation, PortsCountAsAbsentWhenTheyAreTheDefault) {
    // A port counts as absent only when it is its scheme's default: 80 for http, 443 for https. So
    // https with 80 is a different port and is refused, whichever side writes the default.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"http://127.0.0.1:80/membership", "http://127.0.0.1/membership/a", true},
        {"http://127.0.0.1/membership", "http://127.0.0.1:80/membership/a", true},
        {"http://127.0.0.1:8787/membership", "http://127.0.0.1:8787/membership/a", true},
        {"http://127.0.0.1:8787/membership", "http://127.0.0.1/membership/a", false},
        {"http://127.0.0.1:8787/membership", "http://127.0.0.1:8788/membership/a", false},
        {"https://a.example:443/membership", "https://a.example/membership", true},
        {"https://a.example/membership", "https://a.example:80/membership", false},
    };
    for (const auto& [origin, address, allowed] : cases) {
        SCOPED_TRACE(address);
        EXPECT_EQ(
            membershipNavigationAllowed(QUrl(QString::fromUtf8(origin)), QUrl(QString::fromUtf8(address))),
            allowed);
    }
}

TEST(MembershipSheet, SizeFollowsTheVisibleArea) {
    // No area gives 1060×740. The rows fit width = min(1060, w − 100) and height = min(740, h −
    // 140), never below zero. For example 1280×800 gives 1060×660 and 1000×700 gives 900×560,
    // while 50×60 goes negative on both and gives 0×0.
    const std::pair<std::optional<QRect>, QSize> cases[] = {
        {std::nullopt, QSize(1060, 740)},
        {QRect(0, 0, 1280, 800), QSize(1060, 660)},
        {QRect(0, 25, 2560, 1415), QSize(1060, 740)},
        {QRect(0, 0, 1000, 700), QSize(900, 560)},
        {QRect(0, 0, 50, 60), QSize(0, 0)},
    };
    for (const auto& [area, size] : cases) {
        EXPECT_EQ(membershipSheetSize(area), size);
    }
}

TEST(MembershipSheet, EveryPageIsNew) {
    const QUrl address(QStringLiteral("https://accounts.example.com/membership"));
    // Two pages on the same address get distinct ids, so each opening counts as a new page.
    const MembershipPage first(address);
    const MembershipPage second(address);
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.url, second.url);
}

}  // namespace
}  // namespace vexilo::accountui
