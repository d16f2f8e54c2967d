/// \file
/// Decoding, encoding and derived values of the account records.
#include "account/client/AccountRecords.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "common/Graphemes.h"
#include "common/Json.h"
#include "common/SaturatingMath.h"

namespace vexilo::account {
namespace {

// The smallest remaining voice allowance, in seconds, that still counts as available.
constexpr std::int64_t kMinimumVoiceSeconds = 60;

// Writes the key only when the optional holds a value, so an absent field is left out of the JSON
// rather than written as null.
template <class T>
void putOptional(nlohmann::ordered_json& json, const char* key, const std::optional<T>& value) {
    if (value) {
        json[key] = *value;
    }
}

// Fallback labels by plan code, used only when the service sends no plan_name. Codes not listed
// are shown as they are.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kPlanLabels{{
    {"free", "免费用户"},
    {"ordinary", "普通会员"},
    {"plus", "Plus"},
    {"enterprise", "Team会员"},
}};

}  // namespace

// PlatformUsage

bool PlatformUsage::textAvailable() const {
    // Saturating addition keeps an overflowing sum at the 64-bit maximum instead of wrapping
    // negative, so a huge total never reads as room left. Example: 900 used plus 100 reserved
    // against a limit of 1000 gives 1000 < 1000, which is false.
    return common::saturatingAdd(usedTokens, reservedTokens) < limitTokens;
}

bool PlatformUsage::voiceAvailable() const {
    // Example: a limit of 300 with 240 authorized leaves exactly 60, so voice is available; with
    // 241 authorized, 59 remain and it is not. A negative remainder also counts as unavailable.
    return common::saturatingSubtract(voiceLimitSeconds, authorizedVoiceSeconds) >= kMinimumVoiceSeconds;
}

// A limit below 1 is replaced by a divisor of 1, so a zero limit with 5 tokens in use gives 5,
// clamped to 1. A negative total gives 0. Example: 250 used and 250 reserved of 1000 gives 0.5.
double PlatformUsage::fraction() const {
    const double inUse = static_cast<double>(common::saturatingAdd(usedTokens, reservedTokens));
    const double divisor = limitTokens >= 1 ? static_cast<double>(limitTokens) : 1.0;
    const double quotient = inUse / divisor;
    if (std::isnan(quotient) || quotient < 0) {
        return 0;
    }
    return std::min(quotient, 1.0);
}

// The reader records a failure instead of stopping, so one check after building the struct decides
// the result. Every field is required except asr_seconds and asr_limit_seconds, which may be
// absent.
Expected<PlatformUsage, std::string> PlatformUsage::fromJson(const nlohmann::json& json) {
    common::RecordReader read(json, "PlatformUsage");
    PlatformUsage usage{
        .usedTokens = read.integer("used_tokens"),
        .reservedTokens = read.integer("reserved_tokens"),
        .limitTokens = read.integer("limit_tokens"),
        .periodStartsAt = read.integer("period_starts_at"),
        .periodEndsAt = read.integer("period_ends_at"),
        .asrSeconds = read.optionalInteger("asr_seconds"),
        .asrLimitSeconds = read.optionalInteger("asr_limit_seconds"),
        .authorizedVoiceSeconds = read.integer("authorized_voice_seconds"),
        .voiceLimitSeconds = read.integer("voice_limit_seconds"),
    };
    if (read.failed()) {
        return Unexpected{read.error()};
    }
    return usage;
}

// Uses the same key names that fromJson reads; ordered_json keeps the keys in this order.
nlohmann::ordered_json PlatformUsage::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["used_tokens"] = usedTokens;
    json["reserved_tokens"] = reservedTokens;
    json["limit_tokens"] = limitTokens;
    json["period_starts_at"] = periodStartsAt;
    json["period_ends_at"] = periodEndsAt;
    putOptional(json, "asr_seconds", asrSeconds);
    putOptional(json, "asr_limit_seconds", asrLimitSeconds);
    json["authorized_voice_seconds"] = authorizedVoiceSeconds;
    json["voice_limit_seconds"] = voiceLimitSeconds;
    return json;
}

// PlatformOrganization

Expected<PlatformOrganization, std::string> PlatformOrganization::fromJson(const nlohmann::json& json) {
    // Only organization_id and role are required; name, member_count and seat_limit may be absent.
    common::RecordReader read(json, "PlatformOrganization");
    PlatformOrganization organization{
        .organizationId = read.string("organization_id"),
        .name = read.optionalString("name"),
        .role = read.string("role"),
        .memberCount = read.optionalInteger("member_count"),
        .seatLimit = read.optionalInteger("seat_limit"),
    };
    if (read.failed()) {
        return Unexpected{read.error()};
    }
    return organization;
}

nlohmann::ordered_json PlatformOrganization::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["organization_id"] = organizationId;
    putOptional(json, "name", name);
    json["role"] = role;
    putOptional(json, "member_count", memberCount);
    putOptional(json, "seat_limit", seatLimit);
    return json;
}

// PlatformCapturePolicy

Expected<PlatformCapturePolicy, std::string> PlatformCapturePolicy::fromJson(const nlohmann::json& json) {
    // All three policy fields are required, and organization_ids is read as a list of strings.
    common::RecordReader read(json, "PlatformCapturePolicy");
    PlatformCapturePolicy policy{
        .enabled = read.boolean("enabled"),
        .retentionDays = read.integer("retention_days"),
        .organizationIds = read.strings("organization_ids"),
    };
    if (read.failed()) {
        return Unexpected{read.error()};
    }
    return policy;
}

nlohmann::ordered_json PlatformCapturePolicy::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["enabled"] = enabled;
    json["retention_days"] = retentionDays;
    json["organization_ids"] = organizationIds;
    return json;
}

// PlatformProfile

bool PlatformProfile::isTeamManager() const {
    // An absent list and an empty list both give false. The role match is exact, so "Owner" does
    // not count.
    if (!organizations) {
        return false;
    }
    return std::any_of(organizations->begin(), organizations->end(),
                       [](const PlatformOrganization& organization) {
                           return organization.role == "owner" || organization.role == "admin";
                       });
}

// Example: a user in one organisation with role "member" may not purchase. With no organisations
// at all, or as "admin" of any one of them, they may.
bool PlatformProfile::canPurchaseMembership() const {
    if (!organizations || organizations->empty()) {
        return true;
    }
    return isTeamManager();
}

// Example: plan "plus" with no plan_name shows "Plus", while an unlisted code such as "trial" is
// returned as it stands.
std::string PlatformProfile::planLabel() const {
    if (planName) {
        return *planName;
    }
    const auto row = std::find_if(kPlanLabels.begin(), kPlanLabels.end(),
                                  [this](const auto& entry) { return entry.first == plan; });
    return row != kPlanLabels.end() ? std::string(row->second) : plan;
}

std::string PlatformProfile::accountTypeLabel() const {
    // Either condition alone marks a team user: accountType "enterprise" with no organisations, or
    // any organisation while accountType is absent.
    if (accountType == "enterprise" || (organizations && !organizations->empty())) {
        return "Team用户";
    }
    return "个人用户";
}

std::string PlatformProfile::maskedPhone() const {
    constexpr std::size_t kEmailKept = 3;
    constexpr std::size_t kPhoneMinimum = 8;
    constexpr std::size_t kPhoneTail = 4;
    if (email) {
        const std::string_view address = *email;
        const std::size_t at = common::findGrapheme(address, "@");
        if (at != std::string_view::npos) {
            const std::size_t kept = std::min(common::graphemePrefix(address, kEmailKept).size(), at);
            return std::string(address.substr(0, kept)) + "***" + std::string(address.substr(at));
        }
    }
    // A phone of at most seven characters is returned whole. Longer ones keep the first four
    // characters, or six when they start with "+86", then "****" and the last four. Examples:
    // "+8613812345678" becomes "+86138****5678", and "13812345678" becomes "1381****5678".
    if (common::graphemeCountAtMost(phone, kPhoneMinimum - 1)) {
        return phone;
    }
    const bool chinaPrefix = common::graphemePrefix(phone, 3) == "+86";
    const std::size_t head = chinaPrefix ? 6 : 4;
    return std::string(common::graphemePrefix(phone, head)) + "****" +
           std::string(common::graphemeSuffix(phone, kPhoneTail));
}

// Required: user_id, phone, plan, role, must_change_password and usage. Every other field may be
// absent. A failure anywhere, nested records included, fails the whole profile.
Expected<PlatformProfile, std::string> PlatformProfile::fromJson(const nlohmann::json& json) {
    common::RecordReader read(json, "PlatformProfile");
    PlatformProfile profile{
        .conversationCapture = read.optionalRecord<PlatformCapturePolicy>("conversation_capture"),
        .userId = read.string("user_id"),
        .phone = read.string("phone"),
        .email = read.optionalString("email"),
        .plan = read.string("plan"),
        .planName = read.optionalString("plan_name"),
        .upgradeUrl = read.optionalString("upgrade_url"),
        .accountType = read.optionalString("account_type"),
        .organizations = read.optionalRecords<PlatformOrganization>("organizations"),
        .role = read.string("role"),
        .mustChangePassword = read.boolean("must_change_password"),
        .membershipExpiresAt = read.optionalInteger("membership_expires_at"),
        .deviceName = read.optionalString("device_name"),
        .usage = read.record<PlatformUsage>("usage"),
    };
    if (read.failed()) {
        return Unexpected{read.error()};
    }
    return profile;
}

// Mirrors fromJson: empty optionals are left out, and the organisations are written as a list of
// each organisation's own JSON.
nlohmann::ordered_json PlatformProfile::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    if (conversationCapture) {
        json["conversation_capture"] = conversationCapture->toJson();
    }
    json["user_id"] = userId;
    json["phone"] = phone;
    putOptional(json, "email", email);
    json["plan"] = plan;
    putOptional(json, "plan_name", planName);
    putOptional(json, "upgrade_url", upgradeUrl);
    putOptional(json, "account_type", accountType);
    if (organizations) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& organization : *organizations) {
            list.push_back(organization.toJson());
        }
        json["organizations"] = std::move(list);
    }
    json["role"] = role;
    json["must_change_password"] = mustChangePassword;
    putOptional(json, "membership_expires_at", membershipExpiresAt);
    putOptional(json, "device_name", deviceName);
    json["usage"] = usage.toJson();
    return json;
}

}  // namespace vexilo::account
