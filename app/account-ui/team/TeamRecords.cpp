/*
 * Decodes the account service's team JSON into TeamResponse, TeamInfo and TeamMember, and gives a
 * member its display label and role name. Each fromJson reads all its fields through one
 * RecordReader and returns the reader's error instead of the record once any read has failed.
 */
#include "app/account-ui/team/TeamRecords.h"

namespace vexilo::accountui {

std::string TeamMember::label() const {
    return email.value_or("未绑定邮箱");
}

std::string TeamMember::roleLabel() const {
    if (role == "owner") {
        return "主管理员";
    }
    if (role == "admin") {
        return "管理员";
    }
    return "成员";
}

Expected<TeamMember, std::string> TeamMember::fromJson(const nlohmann::json& json) {
    common::RecordReader read(json, "TeamMember");
    TeamMember member{
        .userId = read.string("user_id"),
        .email = read.optionalString("email"),
        .role = read.string("role"),
        .enabled = read.boolean("enabled"),
    };
    // Checked once, after every field has been read; on failure the partly read member is
    // discarded and only the error goes back.
    if (read.failed()) {
        return Unexpected{read.error()};
    }
    return member;
}

Expected<TeamInfo, std::string> TeamInfo::fromJson(const nlohmann::json& json) {
    common::RecordReader read(json, "TeamInfo");
    TeamInfo team{
        .organizationId = read.string("organization_id"),
        .name = read.string("name"),
        .role = read.string("role"),
        .memberCount = read.integer("member_count"),
        .seatLimit = read.optionalInteger("seat_limit"),
        .seatsExpiresAt = read.optionalInteger("seats_expires_at"),
        .adminCount = read.integer("admin_count"),
        .members = read.records<TeamMember>("members"),
    };
    if (read.failed()) {
        return Unexpected{read.error()};
    }
    return team;
}

Expected<TeamResponse, std::string> TeamResponse::fromJson(const nlohmann::json& json) {
    common::RecordReader read(json, "TeamResponse");
    // The team sits one level down, so a bad "team" object fails the whole reply with the reader's
    // error.
    TeamResponse response{.team = read.record<TeamInfo>("team")};
    if (read.failed()) {
        return Unexpected{read.error()};
    }
    return response;
}

}  // namespace vexilo::accountui
