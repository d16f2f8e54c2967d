/*
 * Builds one member row's "管理" menu: a role change first, then a transfer where allowed, a divider
 * and the destructive removal. Each item other than the divider holds the TeamAction (path,
 * method, JSON body) that choosing it asks to confirm.
 */
#include "app/account-ui/team/TeamMemberMenu.h"

namespace vexilo::accountui {
namespace {

using account::HttpMethod;
using common::JsonObject;

// The title goes into both the item and its action, so the menu and the confirmation dialog use
// the same words.
TeamMenuItem item(std::string title, bool enabled, std::string detail, std::string path, HttpMethod method,
                  std::optional<JsonObject> body) {
    TeamAction action{.title = title,
                      .detail = std::move(detail),
                      .path = std::move(path),
                      .method = method,
                      .body = std::move(body)};
    return TeamMenuItem{.title = std::move(title), .enabled = enabled, .action = std::move(action)};
}

}  // namespace

std::vector<TeamMenuItem> teamMemberMenu(const TeamInfo& team, const TeamMember& member,
                                         const std::optional<std::string>& ownUserId) {
    if (member.role == "owner") {
        return {};
    }
    const std::string label = member.label();
    const std::string memberPath = "/members/" + member.userId;
    std::vector<TeamMenuItem> items;
    if (member.role == "member") {
        // With 1 administrator the promotion makes 2, the stated maximum; with 2 it is disabled,
        // and it is also disabled for a disabled member.
        items.push_back(item("设为管理员", team.adminCount <= 1 && member.enabled,
                             label + " 将获得Team成员管理权限，Team最多2名管理员。", memberPath,
                             HttpMethod::Patch, JsonObject{{"role", "admin"}}));
    } else {
        items.push_back(item("取消管理员", true, label + " 将保留普通Team成员身份。", memberPath,
                             HttpMethod::Patch, JsonObject{{"role", "member"}}));
    }
    const bool manages = team.role == "owner" || team.role == "admin";
    // A nullopt ownUserId never equals an id, so while no profile is known every row of a managing
    // user offers the transfer.
    if (manages && ownUserId != member.userId) {
        items.push_back(item(team.role == "owner" ? "转让主管理员" : "转让管理员", member.enabled,
                             "将管理身份转让给 " + label + "，你将变为普通成员。", "/transfer",
                             HttpMethod::Post, JsonObject{{"user_id", member.userId}}));
    }
    items.push_back(TeamMenuItem{});
    TeamMenuItem remove = item("移除成员", true, label + " 将离开Team并失去Team授予的会员权益。", memberPath,
                               HttpMethod::Delete, std::nullopt);
    remove.destructive = true;
    items.push_back(std::move(remove));
    return items;
}

}  // namespace vexilo::accountui
