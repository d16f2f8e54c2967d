/// \file
/// The one table of user-facing texts for account error codes.
#include "account/client/PlatformError.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/Graphemes.h"

namespace vexilo::account {
namespace {

// Lookup scans this table in order for an exact, case-sensitive match, so a code listed twice
// would only ever show its first text. The declared count of 50 has to grow with each added row,
// because more initializers than the count fail to compile.
constexpr std::array<std::pair<std::string_view, std::string_view>, 50> kDescriptions{{
    {"team_last_admin", "请先设置其他管理员，再取消或移除当前管理员。"},
    {"team_member_plan_restricted", "会员由Team管理员统一采购，请联系Team管理员。"},
    {"team_admin_required", "仅Team管理员可以管理成员。"},
    {"team_not_found", "当前账号未加入Team。"},
    {"team_account_not_registered", "该邮箱尚未开通账号，请先由平台管理员开通。"},
    {"team_account_disabled", "该账号已停用，无法加入Team。"},
    {"account_already_in_team", "该账号已属于其它Team。"},
    {"team_subscription_expired", "Team订阅已到期，请先续订。"},
    {"team_owner_transfer_required", "请先转让主管理员身份，再移除或调整该成员。"},
    {"team_admin_limit", "每个Team最多2名管理员。"},
    {"team_member_not_found", "该成员已不在当前Team。"},
    {"team_owner_required", "仅主管理员可以转让身份。"},
    {"team_already_owner", "该成员已是主管理员。"},
    {"invalid_team_name", "请输入有效的Team名称。"},
    {"enterprise_seats_full", "Team席位已满，请联系管理员采购更多席位。"},
    {"upgrade_unavailable", "管理员尚未配置有效的会员升级页面。"},
    {"login_required", "请先登录 Vexilo。"},
    {"invalid_credentials", "邮箱或密码错误。"},
    {"machine_identifier_unavailable", "无法读取本机标识，请重新启动 App。"},
    {"free_device_limit", "这台机器的免费账号名额已满，请联系管理员或使用付费会员。"},
    {"machine_identifier_required", "请使用新版 App 登录并登记机器标识。"},
    {"register_rate_limit", "注册尝试过于频繁，请一小时后重试。"},
    {"invalid_email", "请输入有效的邮箱地址。"},
    {"mail_not_configured", "管理员尚未配置发件服务。"},
    {"mail_delivery_failed", "验证码暂时无法发送，请稍后重试或联系管理员。"},
    {"reset_rate_limit", "验证码请求过于频繁，请稍后再试。"},
    {"invalid_reset_code", "验证码无效、已过期或尝试次数过多，请重新获取。"},
    {"email_exists", "此邮箱已被使用。"},
    {"session_revoked", "账号已在其他设备登录或已退出，请重新登录。"},
    {"session_expired", "登录已过期，请重新登录。"},
    {"invalid_device_proof", "设备验证失败，请重新登录。"},
    {"password_change_required", "首次登录或密码重置后，请先修改密码。"},
    {"password_length", "密码长度须为10至128个字符。"},
    {"text_quota_exhausted", "本周期文本额度不足，请联系管理员调整会员权益。"},
    {"asr_quota_exhausted", "语音识别额度已达上限，请升级会员或联系 Team 管理员。"},
    {"voice_quota_exhausted", "语音+视频通话额度已达上限，请续订或联系 Team 管理员。"},
    {"membership_expired", "会员已到期，请联系管理员。"},
    {"model_not_configured", "管理员尚未配置此模型服务。"},
    {"temporary_credential_unavailable", "暂时无法获取实时通话凭证，请稍后重试。"},
    {"voice_session_active", "已有实时通话尚未结束，请稍后重试。"},
    {"login_rate_limit", "登录尝试过于频繁，请15分钟后重试。"},
    {"concurrency_limit", "正在处理的翻译较多，请稍后重试。"},
    {"translation_in_progress", "相同消息正在翻译中，请稍后重试。"},
    {"service_unavailable", "无法连接账号服务，请检查网络或稍后重试。"},
    {"app_unavailable", "请先启动并登录 Vexilo App。"},
    {"another_app_instance", "另一个 Vexilo 实例正在运行，请使用已有窗口。"},
    {"insecure_server", "账号服务须使用 HTTPS；本机调试仅允许回环地址。"},
    {"account_changed", "账号已切换，本次结果已丢弃。"},
    {"invalid_response", "账号服务返回无效响应。"},
    {"translation_provider_failed", "翻译服务暂时不可用，本次未扣除文本额度。"},
}};

// Both limits bound text that comes from the service. The first caps how much of an unknown code
// reaches the user's message. The second caps the sanitised code in bytes, which is also its
// length in characters, since every kept character is one byte.
constexpr std::size_t kUnknownCodeShownCharacters = 60;
constexpr std::size_t kSanitizedCodeMaximumLength = 80;

/// A user-perceived character that is an ASCII letter, digit or "_" (one byte; a combining mark makes it
/// two or more).
bool isCodeCharacter(std::string_view character) {
    // A character longer than one byte is dropped whole. This covers any non-ASCII letter, and
    // also an ASCII letter followed by a combining mark, so such a letter is removed rather than
    // left bare.
    if (character.size() != 1) {
        return false;
    }
    const char c = character.front();
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// Only an exact match uses the table: "session_expired" gets its row, while "Session_Expired"
// falls through to the generic text below.
std::string PlatformError::errorDescription() const {
    const auto row = std::find_if(kDescriptions.begin(), kDescriptions.end(),
                                  [this](const auto& entry) { return entry.first == code; });
    if (row != kDescriptions.end()) {
        return std::string(row->second);
    }
    // The unknown code is set between full-width parentheses, so the code "quota_x" yields
    // "服务请求失败（quota_x）。".
    return "服务请求失败（" + std::string(common::graphemePrefix(code, kUnknownCodeShownCharacters)) + "）。";
}

std::string sanitizeServiceCode(std::string_view code) {
    std::string kept;
    // The input is walked one user-perceived character at a time. Once the kept text reaches 80
    // bytes, the callback returns false, so the rest of a long code is never examined.
    common::forEachGrapheme(code, [&](std::string_view character) {
        if (isCodeCharacter(character)) {
            // For example, "team-ä_1" keeps "team_1": the hyphen and the two-byte "ä" are dropped.
            kept += character;
        }
        return kept.size() < kSanitizedCodeMaximumLength;
    });
    // The result is empty when no character qualifies.
    return kept;
}

}  // namespace vexilo::account
