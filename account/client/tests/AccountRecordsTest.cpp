/*
 * Checks how account records decode, encode and derive values: which profile keys are required and
 * how strictly they are typed, the fixed key order of the encoded profile, text and voice
 * availability with saturating 64-bit arithmetic, and the team, plan and masked-contact labels. A
 * valid profile JSON is built fresh for each test and altered one key at a time, and usage records
 * are built from bare numbers.
 */
#include <gtest/gtest.h>

#include <limits>

#include "account/client/AccountRecords.h"

using nlohmann::json;
using vexilo::account::PlatformOrganization;
using vexilo::account::PlatformProfile;
using vexilo::account::PlatformUsage;

namespace {

// The ends of the 64-bit range, used to show that quota sums and differences saturate.
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

json usageJson() {
    return {{"used_tokens", 10},         {"reserved_tokens", 2},   {"limit_tokens", 100},
            {"period_starts_at", 1000},  {"period_ends_at", 2000}, {"authorized_voice_seconds", 30},
            {"voice_limit_seconds", 600}};
}

json profileJson() {
    return {{"user_id", "u-1"}, {"phone", "13812345678"},        {"plan", "plus"},
            {"role", "user"},   {"must_change_password", false}, {"usage", usageJson()}};
}

PlatformProfile profile(const json& value) {
    return PlatformProfile::fromJson(value).value();
}

// Sets only the fields the availability and fraction rules read; authorized and voice-limit
// seconds default to zero for the text cases.
PlatformUsage usage(std::int64_t used, std::int64_t reserved, std::int64_t limit, std::int64_t authorized = 0,
                    std::int64_t voiceLimit = 0) {
    PlatformUsage usage;
    usage.usedTokens = used;
    usage.reservedTokens = reserved;
    usage.limitTokens = limit;
    usage.authorizedVoiceSeconds = authorized;
    usage.voiceLimitSeconds = voiceLimit;
    return usage;
}

}  // namespace

TEST(AccountRecords, DecodesAFullProfile) {
    json value = profileJson();
    value["conversation_capture"] = {
        {"enabled", true}, {"retention_days", 30}, {"organization_ids", {"o-1"}}};
    value["email"] = "someone@example.com";
    value["organizations"] =
        json::array({{{"organization_id", "o-1"}, {"role", "admin"}, {"seat_limit", 5}}});
    value["membership_expires_at"] = 1'900'000'000;
    value["usage"]["asr_seconds"] = 12;
    value["unknown_key"] = "ignored";
    const auto decoded = profile(value);
    EXPECT_EQ(decoded.userId, "u-1");
    ASSERT_TRUE(decoded.conversationCapture);
    EXPECT_EQ(decoded.conversationCapture->organizationIds, std::vector<std::string>{"o-1"});
    ASSERT_TRUE(decoded.organizations);
    EXPECT_EQ(decoded.organizations->front().seatLimit, 5);
    EXPECT_FALSE(decoded.organizations->front().name);
    EXPECT_EQ(decoded.usage.asrSeconds, 12);
    EXPECT_FALSE(decoded.usage.asrLimitSeconds);
    EXPECT_EQ(decoded.membershipExpiresAt, 1'900'000'000);
}

TEST(AccountRecords, RequiredKeysMustBePresentAndOfTheirType) {
    const auto broken = [](auto change) {
        json value = profileJson();
        change(value);
        return !PlatformProfile::fromJson(value);
    };
    // Each lambda breaks one rule: a missing required key, a null or mistyped value, a fraction or
    // 2^63 (one past the int64 maximum) where an integer belongs, a mistyped optional key, an
    // organization without its role, and a null inside the id list.
    EXPECT_TRUE(broken([](json& v) { v.erase("usage"); }));
    EXPECT_TRUE(broken([](json& v) { v.erase("must_change_password"); }));
    EXPECT_TRUE(broken([](json& v) { v["user_id"] = nullptr; }));
    EXPECT_TRUE(broken([](json& v) { v["must_change_password"] = 0; })) << "a boolean is never a number";
    EXPECT_TRUE(broken([](json& v) { v["usage"]["limit_tokens"] = "100"; }));
    EXPECT_TRUE(broken([](json& v) { v["usage"]["limit_tokens"] = 1.5; }));
    EXPECT_TRUE(broken([](json& v) { v["usage"]["limit_tokens"] = 9'223'372'036'854'775'808ull; }));
    EXPECT_TRUE(broken([](json& v) { v["email"] = 7; })) << "a present optional key is typed too";
    EXPECT_TRUE(broken([](json& v) { v["organizations"] = json::array({{{"organization_id", "o"}}}); }));
    EXPECT_TRUE(broken([](json& v) {
        v["conversation_capture"] = {
            {"enabled", true}, {"retention_days", 1}, {"organization_ids", {"a", nullptr}}};
    }));
    EXPECT_FALSE(broken([](json& v) {
        v["email"] = nullptr;
        v["usage"]["voice_limit_seconds"] = kMax;
        v["usage"]["used_tokens"] = kMin;
    })) << "null optional keys are absent; the whole 64-bit range decodes";

    // The error text names the missing key, so a failed decode can be traced to it.
    json value = profileJson();
    value["usage"].erase("used_tokens");
    const auto failed = PlatformProfile::fromJson(value);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("used_tokens"), std::string::npos) << failed.error();
}

TEST(AccountRecords, EncodesKeysInTheirOrderAndLeavesAbsentFieldsOut) {
    json value = profileJson();
    value["email"] = "a@b.c";
    // The organization's keys arrive out of order; the encoder writes its own fixed order and
    // leaves out absent fields such as seat_limit.
    value["organizations"] = json::array({{{"role", "owner"}, {"organization_id", "o-1"}, {"name", "Team"}}});
    const auto decoded = profile(value);
    EXPECT_EQ(
        decoded.toJson().dump(),
        R"({"user_id":"u-1","phone":"13812345678","email":"a@b.c","plan":"plus",)"
        R"("organizations":[{"organization_id":"o-1","name":"Team","role":"owner"}],"role":"user",)"
        R"("must_change_password":false,"usage":{"used_tokens":10,"reserved_tokens":2,"limit_tokens":100,)"
        R"("period_starts_at":1000,"period_ends_at":2000,"authorized_voice_seconds":30,)"
        R"("voice_limit_seconds":600}})");
    EXPECT_EQ(profile(json::parse(decoded.toJson().dump())), decoded) << "encoding round-trips";
}

TEST(AccountRecords, TextAndVoiceAvailabilityAndFraction) {
    // Text needs used plus reserved below the limit: 9+0 < 10 passes, 10+0 and 5+5 do not.
    EXPECT_FALSE(usage(10, 0, 10).textAvailable());
    EXPECT_TRUE(usage(9, 0, 10).textAvailable());
    EXPECT_FALSE(usage(5, 5, 10).textAvailable()) << "reserved tokens count";
    // The cases give (used+reserved)/limit clamped to [0, 1], with a zero limit read as 1: 2/8 =
    // 0.25, 5/1 gives 1, -5/10 gives 0.
    EXPECT_DOUBLE_EQ(usage(10, 0, 10).fraction(), 1);
    EXPECT_DOUBLE_EQ(usage(0, 0, 0).fraction(), 0);
    EXPECT_DOUBLE_EQ(usage(5, 0, 0).fraction(), 1) << "a zero limit divides by 1";
    EXPECT_DOUBLE_EQ(usage(1, 1, 8).fraction(), 0.25);
    EXPECT_DOUBLE_EQ(usage(-5, 0, 10).fraction(), 0);
    // Voice needs at least 60 seconds left: 600-540 = 60 passes, 600-541 = 59 fails.
    EXPECT_TRUE(usage(0, 0, 0, 540, 600).voiceAvailable());
    EXPECT_FALSE(usage(0, 0, 0, 541, 600).voiceAvailable()) << "59 seconds left is not enough";
}

TEST(AccountRecords, QuotaArithmeticSaturatesInsteadOfOverflowing) {
    // kMax+1 stays at kMax, not below the kMax limit; kMin-1 stays at kMin, below 0; kMax-kMin
    // stays at kMax, so voice is available; kMin-kMax stays at kMin, so it is not.
    EXPECT_FALSE(usage(kMax, 1, kMax).textAvailable()) << "the sum stays at the maximum, not below the limit";
    EXPECT_TRUE(usage(kMin, -1, 0).textAvailable());
    EXPECT_DOUBLE_EQ(usage(kMax, kMax, 10).fraction(), 1);
    EXPECT_DOUBLE_EQ(usage(kMin, kMin, 10).fraction(), 0);
    EXPECT_TRUE(usage(0, 0, 0, kMin, kMax).voiceAvailable()) << "a huge difference stays huge";
    EXPECT_FALSE(usage(0, 0, 0, kMax, kMin).voiceAvailable());
}

TEST(AccountRecords, TeamManagementAndPurchase) {
    // A profile with no organization list, or with one organization per given role, and an
    // optional account type.
    const auto withOrganizations = [](std::optional<std::vector<std::string>> roles,
                                      std::optional<std::string> accountType = std::nullopt) {
        PlatformProfile p = profile(profileJson());
        if (roles) {
            p.organizations.emplace();
            for (const auto& role : *roles) {
                PlatformOrganization organization;
                organization.organizationId = "o";
                organization.role = role;
                p.organizations->push_back(organization);
            }
        }
        p.accountType = std::move(accountType);
        return p;
    };
    // An absent and an empty organization list behave the same: a personal account that may
    // purchase.
    for (const auto& p : {withOrganizations(std::nullopt), withOrganizations(std::vector<std::string>{})}) {
        EXPECT_FALSE(p.isTeamManager());
        EXPECT_TRUE(p.canPurchaseMembership());
        EXPECT_EQ(p.accountTypeLabel(), "个人用户");
    }
    // The enterprise account type alone gives the team label but no manager right.
    const auto enterprise = withOrganizations(std::nullopt, "enterprise");
    EXPECT_EQ(enterprise.accountTypeLabel(), "Team用户");
    EXPECT_TRUE(enterprise.canPurchaseMembership());
    EXPECT_FALSE(enterprise.isTeamManager());

    // A plain member cannot purchase; an admin role among the roles allows it again, and an owner
    // role makes a team manager.
    const auto member = withOrganizations(std::vector<std::string>{"member"});
    EXPECT_FALSE(member.canPurchaseMembership());
    EXPECT_EQ(member.accountTypeLabel(), "Team用户");
    EXPECT_TRUE(withOrganizations(std::vector<std::string>{"member", "admin"}).canPurchaseMembership());
    EXPECT_TRUE(withOrganizations(std::vector<std::string>{"owner"}).isTeamManager());
    EXPECT_FALSE(withOrganizations(std::vector<std::string>{"Owner"}).isTeamManager())
        << "roles match exactly";
}

TEST(AccountRecords, PlanLabel) {
    PlatformProfile p = profile(profileJson());
    // Known plan codes map to fixed labels; an unknown code such as "gold" is shown as it stands.
    const std::pair<std::string, std::string> table[] = {{"free", "免费用户"},
                                                         {"ordinary", "普通会员"},
                                                         {"plus", "Plus"},
                                                         {"enterprise", "Team会员"},
                                                         {"gold", "gold"}};
    for (const auto& [plan, label] : table) {
        p.plan = plan;
        EXPECT_EQ(p.planLabel(), label);
    }
    p.plan = "free";
    p.planName = "体验版";
    EXPECT_EQ(p.planLabel(), "体验版") << "the service's name wins, also for a known code";
}

TEST(AccountRecords, MaskedPhoneCountsUserPerceivedCharacters) {
    PlatformProfile p = profile(profileJson());
    struct Case {
        std::optional<std::string> email;
        std::string phone;
        std::string shown;
    };
    // Per these cases, an email with an "@" keeps up to three user-perceived characters before its
    // first "@", even ones built from several code points, then "***"; otherwise the phone is
    // used, kept whole below eight characters, else showing a leading part of at least four and
    // the last four characters around four asterisks.
    const Case cases[] = {
        {"abcdefghi@example.com", "", "abc***@example.com"},
        {"ab@example.com", "", "ab***@example.com"},
        {"a@b@c", "", "a***@b@c"},
        {"👩‍👩‍👧‍👦éa\xCC\x81x@mail.cn", "",
         "👩‍👩‍👧‍👦éa\xCC\x81***@mail.cn"},
        {"no-at-sign", "13812345678", "1381****5678"},
        {std::nullopt, "13812345678", "1381****5678"},
        {std::nullopt, "+8613812345678", "+86138****5678"},
        {std::nullopt, "12345678", "1234****5678"},
        {std::nullopt, "1234567", "1234567"},
        {std::nullopt, "１２３４５６７８９", "１２３４****６７８９"},
    };
    // The failure message names the input: the email when present, else the phone.
    for (const auto& c : cases) {
        p.email = c.email;
        p.phone = c.phone;
        EXPECT_EQ(p.maskedPhone(), c.shown) << c.email.value_or(c.phone);
    }
}
