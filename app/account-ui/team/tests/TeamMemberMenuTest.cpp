/*
 * Tests teamMemberMenu, which builds one member row's menu from the team, that member and the
 * signed-in user's id. The first test flattens each menu into text lines with shown() and compares
 * them against a table of cases covering the team role, the admin count, the member's role and
 * enabled flag, and whether the row is the user's own. The second test looks inside the actions
 * the items carry: the confirmation title and detail, the path relative to the team, the HTTP
 * method and the JSON body.
 */
#include <gtest/gtest.h>

#include "app/account-ui/team/TeamMemberMenu.h"

namespace vexilo::accountui {
namespace {

using account::HttpMethod;

/// "title" for an enabled item, "(title)" for a disabled one, "—" for the divider, "!" marks destructive.
std::vector<std::string> shown(const std::vector<TeamMenuItem>& items) {
    std::vector<std::string> lines;
    for (const TeamMenuItem& item : items) {
        // A divider carries no title, so it is written on its own and skips the enabled and
        // destructive marks.
        if (item.isDivider()) {
            lines.emplace_back("—");
            continue;
        }
        std::string line = item.enabled ? item.title : "(" + item.title + ")";
        lines.push_back(item.destructive ? line + "!" : line);
    }
    return lines;
}

TEST(TeamMemberMenu, ItemsOrderAndEnabling) {
    // In the table, "member, two admins" disables the promote item, and a disabled member gets
    // both promote and transfer disabled, even with an admin count of 0. The owner's row and the
    // own row lose the transfer item, and a team role of "admin" changes its title. With no
    // profile, the row "me" is not treated as the user's own.
    const struct {
        const char* name;
        std::string teamRole;
        std::int64_t adminCount;
        TeamMember member;
        std::optional<std::string> self;
        std::vector<std::string> items;
    } cases[] = {
        {"owner row", "owner", 1, {"o", "o@x", "owner", true}, "me", {}},
        {"member, one admin",
         "owner",
         1,
         {"m", "m@x", "member", true},
         "me",
         {"设为管理员", "转让主管理员", "—", "移除成员!"}},
        {"member, two admins",
         "owner",
         2,
         {"m", "m@x", "member", true},
         "me",
         {"(设为管理员)", "转让主管理员", "—", "移除成员!"}},
        {"disabled member",
         "owner",
         0,
         {"m", std::nullopt, "member", false},
         "me",
         {"(设为管理员)", "(转让主管理员)", "—", "移除成员!"}},
        {"administrator, two admins",
         "owner",
         2,
         {"a", "a@x", "admin", true},
         "me",
         {"取消管理员", "转让主管理员", "—", "移除成员!"}},
        {"own row as administrator",
         "admin",
         2,
         {"me", "me@x", "admin", true},
         "me",
         {"取消管理员", "—", "移除成员!"}},
        {"team role admin",
         "admin",
         1,
         {"m", "m@x", "member", true},
         "me",
         {"设为管理员", "转让管理员", "—", "移除成员!"}},
        {"no profile",
         "admin",
         1,
         {"me", "m@x", "member", true},
         std::nullopt,
         {"设为管理员", "转让管理员", "—", "移除成员!"}},
        {"own role member",
         "member",
         1,
         {"m", "m@x", "member", true},
         "me",
         {"设为管理员", "—", "移除成员!"}},
        {"unknown role",
         "owner",
         1,
         {"u", "u@x", "auditor", true},
         "me",
         {"取消管理员", "转让主管理员", "—", "移除成员!"}},
        {"role Owner is not owner",
         "owner",
         1,
         {"u", "u@x", "Owner", true},
         "me",
         {"取消管理员", "转让主管理员", "—", "移除成员!"}},
    };
    // Each team holds only the case's member, and adminCount is set on its own, independent of the
    // roles listed, so "member, two admins" has no admin row yet still counts two.
    for (const auto& entry : cases) {
        const TeamInfo team{
            .role = entry.teamRole, .adminCount = entry.adminCount, .members = {entry.member}};
        // The case name is streamed into the failure so a mismatch points at its row.
        EXPECT_EQ(shown(teamMemberMenu(team, entry.member, entry.self)), entry.items) << entry.name;
    }
}

TEST(TeamMemberMenu, ActionsCarryTheirTextsAndRequests) {
    // adminCount 1 keeps promote enabled, and an owner gets the transfer item, giving four items:
    // promote, transfer, divider and remove.
    const TeamInfo team{.role = "owner", .adminCount = 1};
    const TeamMember member{"id 1", std::nullopt, "member", true};
    const auto items = teamMemberMenu(team, member, "me");
    ASSERT_EQ(items.size(), 4U);
    const TeamAction& promote = *items[0].action;
    EXPECT_EQ(promote.title, "设为管理员");
    // The member has no email, so the detail uses the same placeholder label the records test
    // expects for a missing address.
    EXPECT_EQ(promote.detail, "未绑定邮箱 将获得Team成员管理权限，Team最多2名管理员。");
    // The id is appended as given, space included; the state tests show such an id reaching the
    // service as one path segment.
    EXPECT_EQ(promote.path, "/members/id 1");
    EXPECT_EQ(promote.method, HttpMethod::Patch);
    EXPECT_EQ(promote.body, (common::JsonObject{{"role", "admin"}}));
    const TeamAction& transfer = *items[1].action;
    EXPECT_EQ(transfer.title, "转让主管理员");
    EXPECT_EQ(transfer.detail, "将管理身份转让给 未绑定邮箱，你将变为普通成员。");
    // Transfer posts to a team-level path and names the member only in the body.
    EXPECT_EQ(transfer.path, "/transfer");
    EXPECT_EQ(transfer.method, HttpMethod::Post);
    EXPECT_EQ(transfer.body, (common::JsonObject{{"user_id", "id 1"}}));
    // Index 3, because index 2 is the divider.
    const TeamAction& remove = *items[3].action;
    EXPECT_EQ(remove.detail, "未绑定邮箱 将离开Team并失去Team授予的会员权益。");
    EXPECT_EQ(remove.method, HttpMethod::Delete);
    EXPECT_EQ(remove.body, std::nullopt);

    // With an admin role, the first item becomes demote; its detail uses the email, since this
    // member has one.
    const TeamMember admin{"a", "a@x", "admin", true};
    const auto adminItems = teamMemberMenu(team, admin, "me");
    const TeamAction& demote = *adminItems[0].action;
    EXPECT_EQ(demote.detail, "a@x 将保留普通Team成员身份。");
    EXPECT_EQ(demote.body, (common::JsonObject{{"role", "member"}}));
}

}  // namespace
}  // namespace vexilo::accountui
