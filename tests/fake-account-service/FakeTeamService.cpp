/// \file
/// Routes of the fake service's team side.
#include "FakeTeamService.h"

#include <algorithm>
#include <string>

namespace vexilo::testing {
namespace {

constexpr std::string_view kTeam = "/v1/account/team";
// The prefix ends in "/", so substr(kMembers.size()) leaves the member id:
// "/v1/account/team/members/user-3" gives "user-3".
constexpr std::string_view kMembers = "/v1/account/team/members/";

nlohmann::json teamMember(std::string_view id, std::optional<std::string_view> email, std::string_view role,
                          bool enabled = true) {
    // A missing email is sent as JSON null rather than being left out. Members are enabled unless
    // the caller says otherwise.
    return {{"user_id", id},
            {"email", email ? nlohmann::json(*email) : nlohmann::json(nullptr)},
            {"role", role},
            {"enabled", enabled}};
}

/// The request's JSON body member `key` when it is a string.
std::optional<std::string> bodyString(const RecordedRequest& request, const char* key) {
    // Parsing never throws; a body that is not JSON fails the is_object check and gives nullopt.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) {
        return std::nullopt;
    }
    return body[key].get<std::string>();
}

}  // namespace

nlohmann::json sampleTeam(std::string_view ownRole) {
    nlohmann::json members = nlohmann::json::array();
    // For any role other than owner, a separate owner "user-0" is listed first, so the signed-in
    // user is always "user-1".
    if (ownRole != "owner") {
        members.push_back(teamMember("user-0", "boss@example.com", "owner"));
    }
    members.push_back(teamMember("user-1", "owner@example.com", ownRole));
    members.push_back(teamMember("user-2", "admin@example.com", "admin"));
    members.push_back(teamMember("user-3", "member@example.com", "member"));
    members.push_back(teamMember("user-4", std::nullopt, "member", false));
    // Worked counts: "admin" gives 5 members and admin_count 2, "owner" gives 4 members and
    // admin_count 1, and "member" gives 5 members and admin_count 1.
    return {{"organization_id", "org-1"},
            {"name", "Vexilo Team"},
            {"role", ownRole},
            {"member_count", members.size()},
            {"seat_limit", 10},
            {"admin_count", ownRole == "admin" ? 2 : 1},
            {"members", members}};
}

FakeTeamService::FakeTeamService(FakeAccountService& service, FakeSignInService& signIn)
    : team(sampleTeam()), signIn_(signIn) {
    using Answer = ScriptedAnswer (FakeTeamService::*)(const RecordedRequest&);
    // Every route answers only the signed-in user's signed request, as the service does.
    const auto guarded = [this](Answer answer) {
        return [this, answer](const RecordedRequest& request) {
            // This guard answers session_revoked both for a bad signature and for a wrong token,
            // where the sign-in and realtime guards answer invalid_device_proof for a bad
            // signature.
            if (!request.signatureValid || signIn_.accessToken().empty() ||
                request.header("Authorization") != "Bearer " + signIn_.accessToken()) {
                return ScriptedAnswer::error(401, "session_revoked");
            }
            return (this->*answer)(request);
        };
    };
    const std::string teamPath(kTeam);
    service.route("GET", teamPath, guarded(&FakeTeamService::load));
    service.route("PATCH", teamPath, guarded(&FakeTeamService::rename));
    service.route("POST", teamPath + "/members", guarded(&FakeTeamService::addMember));
    service.route("POST", teamPath + "/transfer", guarded(&FakeTeamService::transfer));
    // These prefix routes catch any member id under kMembers; the service uses them only for paths
    // that have no exact route of their own.
    service.routePrefix("PATCH", std::string(kMembers), guarded(&FakeTeamService::changeMember));
    service.routePrefix("DELETE", std::string(kMembers), guarded(&FakeTeamService::removeMember));
}

ScriptedAnswer FakeTeamService::load(const RecordedRequest&) {
    // The team is returned as stored, without recounting; the counts are current as of the last
    // teamAnswer or sampleTeam.
    return ScriptedAnswer::json(200, {{"team", team}});
}

ScriptedAnswer FakeTeamService::rename(const RecordedRequest& request) {
    const auto name = bodyString(request, "name");
    // A name that is empty or made only of spaces, tabs and line breaks is refused. Any other name
    // is stored untrimmed.
    if (!name || name->find_first_not_of(" \t\r\n") == std::string::npos) {
        return ScriptedAnswer::error(400, "invalid_team_name");
    }
    team["name"] = *name;
    return teamAnswer();
}

ScriptedAnswer FakeTeamService::addMember(const RecordedRequest& request) {
    const auto email = bodyString(request, "email");
    // The only check is for an '@'. Repeated emails are accepted, and each addition gets the next
    // id: "added-1", then "added-2".
    if (!email || email->find('@') == std::string::npos) {
        return ScriptedAnswer::error(400, "invalid_email");
    }
    team["members"].push_back(teamMember("added-" + std::to_string(++added_), *email, "member"));
    return teamAnswer();
}

ScriptedAnswer FakeTeamService::changeMember(const RecordedRequest& request) {
    // The member is looked up before the role is read, so an unknown id gives 404 even when the
    // role is invalid.
    nlohmann::json* found = member(std::string_view(request.path).substr(kMembers.size()));
    const auto role = bodyString(request, "role");
    if (found == nullptr) {
        return ScriptedAnswer::error(404, "team_member_not_found");
    }
    if (!role || (*role != "admin" && *role != "member")) {
        return ScriptedAnswer::error(400, "invalid_request");
    }
    // The owner's role cannot be changed here; only a transfer can move it.
    if ((*found)["role"] == "owner") {
        return ScriptedAnswer::error(400, "team_owner_transfer_required");
    }
    // Promotion is refused once two admins exist, using the stored admin_count. Setting "admin" on
    // a member who is already an admin still passes.
    if (*role == "admin" && (*found)["role"] != "admin" && team["admin_count"].get<std::int64_t>() >= 2) {
        return ScriptedAnswer::error(400, "team_admin_limit");
    }
    (*found)["role"] = *role;
    return teamAnswer();
}

ScriptedAnswer FakeTeamService::removeMember(const RecordedRequest& request) {
    // The prefix route makes the path start with kMembers, so substr cannot go out of range. An
    // empty id matches no member and gives 404.
    const std::string id = request.path.substr(kMembers.size());
    auto& members = team["members"];
    const auto found = std::find_if(members.begin(), members.end(),
                                    [&id](const nlohmann::json& entry) { return entry["user_id"] == id; });
    if (found == members.end()) {
        return ScriptedAnswer::error(404, "team_member_not_found");
    }
    if ((*found)["role"] == "owner") {
        return ScriptedAnswer::error(400, "team_owner_transfer_required");
    }
    // Erasing the entry leaves member_count and admin_count stale until teamAnswer recomputes them
    // below.
    members.erase(found);
    return teamAnswer();
}

ScriptedAnswer FakeTeamService::transfer(const RecordedRequest& request) {
    const auto id = bodyString(request, "user_id");
    // A missing or non-string user_id gives 404, as an unknown id does, not 400.
    nlohmann::json* target = id ? member(*id) : nullptr;
    if (target == nullptr) {
        return ScriptedAnswer::error(404, "team_member_not_found");
    }
    if ((*target)["role"] == "owner") {
        return ScriptedAnswer::error(400, "team_already_owner");
    }
    // The owner and the one handing over become ordinary members; the profile follows.
    const std::string self = signIn_.profile.value("user_id", "");
    for (auto& entry : team["members"]) {
        // Example with sampleTeam("owner"), transferring to user-2: user-1 drops to member and
        // user-2 becomes owner, which also takes it out of the admin count.
        if (entry["role"] == "owner" || entry["user_id"] == self) {
            entry["role"] = "member";
        }
    }
    (*target)["role"] = "owner";
    // The caller's role on the team becomes "member" even if the caller was neither owner nor
    // demoted.
    team["role"] = "member";
    // The profile's entry for this organisation is updated only if that array exists;
    // sampleProfile has none.
    if (signIn_.profile.contains("organizations") && signIn_.profile["organizations"].is_array()) {
        for (auto& organisation : signIn_.profile["organizations"]) {
            if (organisation.value("organization_id", "") == team.value("organization_id", "")) {
                organisation["role"] = "member";
            }
        }
    }
    return teamAnswer();
}

ScriptedAnswer FakeTeamService::teamAnswer() {
    const auto& members = team["members"];
    // Both counts are recomputed from the list before every change reply, so each reply and the
    // next admin-limit check see current numbers.
    team["member_count"] = members.size();
    team["admin_count"] = std::count_if(members.begin(), members.end(),
                                        [](const nlohmann::json& entry) { return entry["role"] == "admin"; });
    return ScriptedAnswer::json(200, {{"team", team}});
}

nlohmann::json* FakeTeamService::member(std::string_view userId) {
    // The pointer returned points into team["members"] and stays valid only until that array is
    // changed by a push_back or an erase.
    for (auto& entry : team["members"]) {
        if (entry["user_id"] == userId) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace vexilo::testing
