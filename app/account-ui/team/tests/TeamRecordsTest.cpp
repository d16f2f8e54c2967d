/*
 * Tests the team records: TeamResponse::fromJson decoding a reply whose "team" object holds the
 * counts, name, role and members, TeamMember's label and roleLabel, and TeamAction's id. Each
 * decoding case starts from the shared sample team and changes one part. The cases set which
 * fields may be absent or null, which keys are ignored, and which types and ranges are refused.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "FakeTeamService.h"
#include "app/account-ui/team/TeamRecords.h"

namespace vexilo::accountui {
namespace {

using nlohmann::json;

// The sample team sits under "team", the one key the decoder requires at the top level.
json teamReply() {
    return {{"team", vexilo::testing::sampleTeam()}};
}

TEST(TeamRecords, DecodesTheFullTeamInOrder) {
    json reply = teamReply();
    // Added here because the sample has no seats_expires_at; the test checks that it decodes to
    // the same number.
    reply["team"]["seats_expires_at"] = 1'800'000'000;
    const auto decoded = TeamResponse::fromJson(reply);
    ASSERT_TRUE(decoded) << decoded.error();
    const TeamInfo& team = decoded->team;
    EXPECT_EQ(team.organizationId, "org-1");
    EXPECT_EQ(team.name, "Vexilo Team");
    EXPECT_EQ(team.role, "owner");
    EXPECT_EQ(team.memberCount, 4);
    EXPECT_EQ(team.seatLimit, 10);
    EXPECT_EQ(team.seatsExpiresAt, 1'800'000'000);
    EXPECT_EQ(team.adminCount, 1);
    ASSERT_EQ(team.members.size(), 4U);
    EXPECT_EQ(team.members[0].userId, "user-1");
    EXPECT_EQ(team.members[3].userId, "user-4");
    // The fourth sample member has no email and is disabled, so this covers both a missing address
    // and a false flag.
    EXPECT_EQ(team.members[3].email, std::nullopt);
    EXPECT_FALSE(team.members[3].enabled);
}

// change edits a fresh reply in place; decodes says whether fromJson must still succeed after it.
struct DecodeCase {
    const char* name;
    std::function<void(json&)> change;
    bool decodes;
};

TEST(TeamRecords, DecodesStrictly) {
    // Email and seat_limit may be absent or null, unknown keys are ignored and an empty member
    // list is fine. enabled, members and a non-null name are required, counts must be integers
    // that fit in int64, and role must be a string.
    const std::vector<DecodeCase> cases = {
        {"email absent", [](json& r) { r["team"]["members"][0].erase("email"); }, true},
        {"email null", [](json& r) { r["team"]["members"][0]["email"] = nullptr; }, true},
        {"no seat_limit", [](json& r) { r["team"].erase("seat_limit"); }, true},
        {"seat_limit null", [](json& r) { r["team"]["seat_limit"] = nullptr; }, true},
        {"unknown keys",
         [](json& r) {
             r["extra"] = 1;
             r["team"]["extra"] = "x";
             r["team"]["members"][0]["x"] = {};
         },
         true},
        {"no members", [](json& r) { r["team"]["members"] = json::array(); }, true},
        {"negative and 64-bit counts",
         [](json& r) {
             // Any int64 decodes, even -1 or INT64_MAX, while UINT64_MAX in a later case is
             // refused as beyond the signed range.
             r["team"]["member_count"] = -1;
             r["team"]["admin_count"] = std::numeric_limits<std::int64_t>::max();
         },
         true},
        {"member without enabled", [](json& r) { r["team"]["members"][1].erase("enabled"); }, false},
        {"enabled null", [](json& r) { r["team"]["members"][1]["enabled"] = nullptr; }, false},
        {"no team", [](json& r) { r.erase("team"); }, false},
        {"team not an object", [](json& r) { r["team"] = json::array(); }, false},
        {"members missing", [](json& r) { r["team"].erase("members"); }, false},
        {"members null", [](json& r) { r["team"]["members"] = nullptr; }, false},
        {"name null", [](json& r) { r["team"]["name"] = nullptr; }, false},
        {"count as a string", [](json& r) { r["team"]["member_count"] = "4"; }, false},
        {"fractional count", [](json& r) { r["team"]["admin_count"] = 1.5; }, false},
        {"count beyond 64 bits",
         [](json& r) { r["team"]["member_count"] = std::numeric_limits<std::uint64_t>::max(); }, false},
        {"role a number", [](json& r) { r["team"]["members"][0]["role"] = 1; }, false},
        {"member not an object", [](json& r) { r["team"]["members"][0] = "user-1"; }, false},
    };
    for (const auto& entry : cases) {
        // A fresh reply per case, so no change carries over into the next.
        json reply = teamReply();
        entry.change(reply);
        EXPECT_EQ(TeamResponse::fromJson(reply).hasValue(), entry.decodes) << entry.name;
    }
    // A top-level array has no "team" key and is refused.
    EXPECT_FALSE(TeamResponse::fromJson(json::array()));
}

// label is the email whenever one is present, even an empty string, and the placeholder only when
// it is absent. roleLabel matches only the exact "owner" and "admin", so "Owner", "admin " and
// "auditor" all read as member.
TEST(TeamRecords, LabelsFollowAddressAndExactRole) {
    const struct {
        std::optional<std::string> email;
        std::string role;
        std::string label;
        std::string roleLabel;
    } cases[] = {
        {"a@example.com", "owner", "a@example.com", "主管理员"},
        {"a@example.com", "admin", "a@example.com", "管理员"},
        {std::nullopt, "member", "未绑定邮箱", "成员"},
        {"", "Owner", "", "成员"},
        {std::nullopt, "admin ", "未绑定邮箱", "成员"},
        {std::nullopt, "auditor", "未绑定邮箱", "成员"},
    };
    for (const auto& entry : cases) {
        const TeamMember member{.userId = "u", .email = entry.email, .role = entry.role, .enabled = true};
        EXPECT_EQ(member.label(), entry.label) << entry.role;
        EXPECT_EQ(member.roleLabel(), entry.roleLabel) << entry.role;
    }
}

TEST(TeamRecords, ActionsHaveFreshIdentifiers) {
    // Two default-built actions get different ids, so each construction draws a new one.
    EXPECT_NE(TeamAction{}.id, TeamAction{}.id);
}

}  // namespace
}  // namespace vexilo::accountui
