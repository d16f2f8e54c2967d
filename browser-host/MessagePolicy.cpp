/// \file
/// The five message policy checks.
#include "browser-host/MessagePolicy.h"

#include <array>
#include <vector>

#include "browser-host/BrowserLanguages.h"
#include "browser-host/RequestLimits.h"
#include "common/Json.h"

namespace vexilo::browserhost {
namespace {

using nlohmann::json;

// One text serves both kinds of late change: a compared switch that moved, and a target language
// that moved.
constexpr const char* kSettingsChanged = "翻译期间设置或对方语言已变化，已取消本次结果；请保留草稿后重试。";

/// "incoming" when the request names no direction or names it with something other than text.
std::string directionOf(const json& request) {
    // A direction that is present but not a string also becomes "incoming", so checkEnabled
    // accepts it instead of rejecting it as invalid.
    return common::stringMember(request, "direction").value_or("incoming");
}

/// The settings a translation of this kind of message depends on, in the order they are compared.
std::vector<const char*> comparedKeys(bool voice, bool incoming, bool manual) {
    // An outgoing message depends only on its own switch. Its target comes from the chat's
    // settings, which checkCurrentSettings compares separately through targetLanguage.
    if (!incoming) {
        return {"enabled", "translateOutgoing"};
    }
    // A manual incoming text skips translateIncoming, since the manual flag already passes that
    // switch. Example: {"manual": true} gives {"enabled", "nativeLanguage"}.
    if (manual) {
        return {"enabled", "nativeLanguage"};
    }
    return {"enabled", voice ? "translateVoice" : "translateIncoming", "nativeLanguage"};
}

}  // namespace

Expected<void, HostFailure> checkEnabled(const json& request, bool voice, const json& current) {
    // value() returns null for a missing key, and null != false, so only a stored boolean false
    // pauses translation.
    if (current.value("enabled", json()) == false) {
        return Unexpected{BrowserProviderError::unavailable("浏览器翻译已在 App 中暂停。")};
    }
    const std::string direction = directionOf(request);
    // The direction is validated before manualIncoming, which reads it again through directionOf.
    if (direction != "incoming" && direction != "outgoing") {
        return Unexpected{BrowserProviderError::invalid("消息方向无效。")};
    }
    auto manual = manualIncoming(request, voice);
    if (!manual) {
        return Unexpected{std::move(manual).error()};
    }
    // A manual incoming text still needed "enabled" above, but it skips the per-kind switch below.
    if (*manual) {
        return {};
    }
    // A voice message uses translateVoice whatever its direction, so an outgoing voice is never
    // governed by translateOutgoing.
    const char* toggle = voice                     ? "translateVoice"
                         : direction == "incoming" ? "translateIncoming"
                                                   : "translateOutgoing";
    // Only a stored false turns the kind off; a missing or mistyped switch leaves it on.
    if (current.value(toggle, json()) == false) {
        return Unexpected{BrowserProviderError::unavailable("此类消息的自动翻译已关闭。")};
    }
    return {};
}

Expected<bool, HostFailure> manualIncoming(const json& request, bool voice) {
    const auto manual = request.find("manual");
    if (manual == request.end()) {
        return false;
    }
    // A non-boolean flag fails even on voice or outgoing requests, where a boolean one would
    // simply be ignored.
    if (!manual->is_boolean()) {
        return Unexpected{BrowserProviderError::invalid("手动翻译标记必须为布尔值。")};
    }
    // The flag only counts for incoming text. For example, {"manual": true, "direction":
    // "outgoing"} yields false, so the outgoing switch still applies.
    return manual->get<bool>() && !voice && directionOf(request) == "incoming";
}

Expected<std::string, HostFailure> chatID(const json& request) {
    auto chat = common::stringMember(request, "chatId");
    // A missing, non-string, empty or oversized chatId fails with one text. size() counts UTF-8
    // bytes, so 513 bytes is refused even if it is fewer characters.
    if (!chat || chat->empty() || chat->size() > kMaximumChatIdBytes) {
        return Unexpected{BrowserProviderError::invalid("无法识别当前聊天，请刷新页面。")};
    }
    return std::move(*chat);
}

Expected<std::string, HostFailure> targetLanguage(bool incoming, const std::string& chat, const json& current,
                                                  const BrowserSettingsStore& store) {
    std::string target;
    if (incoming) {
        // A missing or non-string native language falls back to "zh"; an outgoing chat without a
        // target falls back to "en".
        target = common::stringMember(current, "nativeLanguage").value_or("zh");
    } else {
        // A failure from the store's chat read is passed through unchanged.
        auto chatSettings = store.readChat(chat);
        if (!chatSettings) {
            return Unexpected{std::move(chatSettings).error()};
        }
        target = common::stringMember(*chatSettings, "targetLanguage").value_or("en");
    }
    // The fallbacks are checked against the language table as well, like any stored value.
    if (!BrowserLanguages::isCode(target)) {
        return Unexpected{BrowserProviderError::invalid("翻译目标语言无效。")};
    }
    return target;
}

Expected<void, HostFailure> checkCurrentSettings(const json& snapshot, const json& request, bool voice,
                                                 bool incoming, const std::string& chat,
                                                 const std::string& target,
                                                 const BrowserSettingsStore& store) {
    // The settings are read fresh here. checkEnabled runs first, so a switch turned off during the
    // translation fails with its own text rather than kSettingsChanged.
    const json current = store.read();
    if (auto enabled = checkEnabled(request, voice, current); !enabled) {
        return enabled;
    }
    auto manual = manualIncoming(request, voice);
    if (!manual) {
        return Unexpected{std::move(manual).error()};
    }
    for (const char* key : comparedKeys(voice, incoming, *manual)) {
        const auto before = snapshot.find(key);
        const auto now = current.find(key);
        // A key missing on either side counts as a change. This includes a key missing on both
        // sides, such as an unset "translateVoice" in both the snapshot and the current settings.
        if (before == snapshot.end() || now == current.end() || *before != *now) {
            return Unexpected{BrowserProviderError::unavailable(kSettingsChanged)};
        }
    }
    // The target is recomputed from the current settings; for outgoing messages this reads the
    // chat's settings again.
    auto currentTarget = targetLanguage(incoming, chat, current, store);
    if (!currentTarget) {
        return Unexpected{std::move(currentTarget).error()};
    }
    if (*currentTarget != target) {
        return Unexpected{BrowserProviderError::unavailable(kSettingsChanged)};
    }
    return {};
}

}  // namespace vexilo::browserhost
