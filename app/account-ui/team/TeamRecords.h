/// \file
/// How the account service describes a team to one of its members, and a team change that waits for the
/// user's confirmation.
#pragma once

#include <QUuid>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "account/client/SignedRequest.h"
#include "common/Json.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::accountui {

struct TeamMember {
    std::string userId;
    std::optional<std::string> email;
    /// "owner" (main administrator), "admin", "member", or a role this client does not know.
    std::string role;
    bool enabled = false;

    /// The address, or "未绑定邮箱".
    std::string label() const;
    /// "主管理员", "管理员" or, for every other role, "成员".
    std::string roleLabel() const;

    static Expected<TeamMember, std::string> fromJson(const nlohmann::json& json);
    friend bool operator==(const TeamMember&, const TeamMember&) = default;
};

struct TeamInfo {
    std::string organizationId;
    std::string name;
    /// The signed-in user's own role in the team.
    std::string role;
    std::int64_t memberCount = 0;
    std::optional<std::int64_t> seatLimit;
    /// Kept for the service's sake; nothing shows it.
    std::optional<std::int64_t> seatsExpiresAt;
    std::int64_t adminCount = 0;
    /// In the order the service sends them.
    std::vector<TeamMember> members;

    static Expected<TeamInfo, std::string> fromJson(const nlohmann::json& json);
    friend bool operator==(const TeamInfo&, const TeamInfo&) = default;
};

/// The reply to every team request.
struct TeamResponse {
    TeamInfo team;

    static Expected<TeamResponse, std::string> fromJson(const nlohmann::json& json);
};

/// A change the page asks the user to confirm before it is sent.
struct TeamAction {
    /// New for every action, so a dialog never answers for another.
    QUuid id = QUuid::createUuid();
    std::string title;
    std::string detail;
    /// Appended to "/v1/account/team".
    std::string path;
    account::HttpMethod method = account::HttpMethod::Get;
    std::optional<common::JsonObject> body;
};

}  // namespace vexilo::accountui
