/// \file
/// The account records as the account service sends them (profile, quota, organisations, capture policy),
/// with the values the application derives from them: availability, quota fill and the labels it shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "vexilo/platform/Expected.h"

namespace vexilo::account {

/// The quota of the current billing period. Sums and differences saturate at the 64-bit limits.
struct PlatformUsage {
    std::int64_t usedTokens = 0;
    std::int64_t reservedTokens = 0;
    std::int64_t limitTokens = 0;
    std::int64_t periodStartsAt = 0;
    std::int64_t periodEndsAt = 0;
    std::optional<std::int64_t> asrSeconds;
    std::optional<std::int64_t> asrLimitSeconds;
    std::int64_t authorizedVoiceSeconds = 0;
    std::int64_t voiceLimitSeconds = 0;

    /// Text work may start: used + reserved < limit.
    bool textAvailable() const;
    /// At least one whole minute of voice is left.
    bool voiceAvailable() const;
    /// Share of the text allowance in use, in 0...1, for the quota bar.
    double fraction() const;

    static Expected<PlatformUsage, std::string> fromJson(const nlohmann::json& json);
    nlohmann::ordered_json toJson() const;
    friend bool operator==(const PlatformUsage&, const PlatformUsage&) = default;
};

/// One organisation the user belongs to.
struct PlatformOrganization {
    std::string organizationId;
    std::optional<std::string> name;
    /// "owner", "admin" or anything else (an ordinary member).
    std::string role;
    std::optional<std::int64_t> memberCount;
    std::optional<std::int64_t> seatLimit;

    static Expected<PlatformOrganization, std::string> fromJson(const nlohmann::json& json);
    nlohmann::ordered_json toJson() const;
    friend bool operator==(const PlatformOrganization&, const PlatformOrganization&) = default;
};

/// The conversation-capture policy the service sets for the user.
struct PlatformCapturePolicy {
    bool enabled = false;
    std::int64_t retentionDays = 0;
    std::vector<std::string> organizationIds;

    static Expected<PlatformCapturePolicy, std::string> fromJson(const nlohmann::json& json);
    nlohmann::ordered_json toJson() const;
    friend bool operator==(const PlatformCapturePolicy&, const PlatformCapturePolicy&) = default;
};

/// The signed-in user.
struct PlatformProfile {
    std::optional<PlatformCapturePolicy> conversationCapture;
    std::string userId;
    std::string phone;
    std::optional<std::string> email;
    /// "free", "ordinary", "plus", "enterprise" or another code.
    std::string plan;
    std::optional<std::string> planName;
    std::optional<std::string> upgradeUrl;
    std::optional<std::string> accountType;
    /// Absent counts as empty.
    std::optional<std::vector<PlatformOrganization>> organizations;
    std::string role;
    bool mustChangePassword = false;
    std::optional<std::int64_t> membershipExpiresAt;
    std::optional<std::string> deviceName;
    PlatformUsage usage;

    /// Owner or admin of any of the organisations (the profile's own role plays no part).
    bool isTeamManager() const;
    /// No organisations, or a manager of one of them.
    bool canPurchaseMembership() const;
    /// The service's plan name, else the label of the plan code, else the code itself.
    std::string planLabel() const;
    /// "Team用户" for a team account or a member of any organisation, else "个人用户".
    std::string accountTypeLabel() const;
    /// The e-mail address or phone number with its middle masked, counted in user-perceived characters.
    std::string maskedPhone() const;

    static Expected<PlatformProfile, std::string> fromJson(const nlohmann::json& json);
    nlohmann::ordered_json toJson() const;
    friend bool operator==(const PlatformProfile&, const PlatformProfile&) = default;
};

}  // namespace vexilo::account
