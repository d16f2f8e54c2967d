/// \file
/// Handlers of the settings requests and of "clearTranslationCache", each with its checks in their order.
#include "browser-host/BrowserSettingsRequests.h"

#include "browser-host/MessagePolicy.h"
#include "common/Json.h"

namespace vexilo::browserhost {
namespace {

using nlohmann::json;

/// Incoming text longer than this is not given to language detection.
constexpr std::size_t kMaximumDetectionTextBytes = 24'000;

using SynchronousHandler = HandlerOutcome (*)(BrowserTranslationProvider&, const json&, json&);

/// A handler whose work never waits.
template <SynchronousHandler work>
QCoro::Task<HandlerOutcome> runNow(BrowserTranslationProvider& provider, const json& request, json& reply) {
    // The work completes before the coroutine's first return, so the task never suspends.
    co_return work(provider, request, reply);
}

/// Puts a store result under `key` of the reply, or passes its failure on.
HandlerOutcome answer(Expected<json, HostFailure> result, const char* key, json& reply) {
    // The failure is passed on unchanged and the reply is left untouched.
    if (!result) {
        return Unexpected{std::move(result).error()};
    }
    reply[key] = std::move(*result);
    return {};
}

HandlerOutcome getSettings(BrowserTranslationProvider& provider, const json&, json& reply) {
    reply["settings"] = provider.settings().read();
    return {};
}

HandlerOutcome setSettings(BrowserTranslationProvider& provider, const json& request, json& reply) {
    // Only an object is accepted as a patch; a missing member, an array or a string is refused
    // before the store is reached.
    const auto patch = request.find("settings");
    if (patch == request.end() || !patch->is_object()) {
        return Unexpected{BrowserProviderError::invalid("浏览器设置格式不正确。")};
    }
    return answer(provider.settings().save(*patch), "settings", reply);
}

HandlerOutcome getChatSettings(BrowserTranslationProvider& provider, const json& request, json& reply) {
    // A bad or missing chat id fails with chatID's own error.
    auto chat = chatID(request);
    if (!chat) {
        return Unexpected{std::move(chat).error()};
    }
    const auto incomingText = common::stringMember(request, "incomingText");
    // An absent or empty text is a plain read, with no language detection.
    if (!incomingText || incomingText->empty()) {
        return answer(provider.settings().readChat(*chat), "chatSettings", reply);
    }
    // The limit counts bytes, not characters.
    if (incomingText->size() > kMaximumDetectionTextBytes) {
        return Unexpected{BrowserProviderError::invalid("语言检测文字过长。")};
    }
    return answer(provider.settings().observeChatLanguage(*incomingText, *chat), "chatSettings", reply);
}

HandlerOutcome setChatLanguage(BrowserTranslationProvider& provider, const json& request, json& reply) {
    const auto language = common::stringMember(request, "targetLanguage");
    // The language is checked before the chat, so a request missing both reports the language
    // error.
    if (!language) {
        return Unexpected{BrowserProviderError::invalid("请选择受支持的发送语言。")};
    }
    auto chat = chatID(request);
    if (!chat) {
        return Unexpected{std::move(chat).error()};
    }
    return answer(provider.settings().saveChatLanguage(*language, *chat), "chatSettings", reply);
}

HandlerOutcome clearTranslationCache(BrowserTranslationProvider& provider, const json& request, json& reply) {
    std::optional<std::string> chat;
    // An absent chatId clears every chat, while a present but invalid one fails before anything is
    // cleared.
    if (request.contains("chatId")) {
        auto named = chatID(request);
        if (!named) {
            return Unexpected{std::move(named).error()};
        }
        chat = std::move(*named);
    }
    // The incoming cache may be cleared for one chat only, but the shared cache is always cleared
    // whole.
    provider.incomingCache().clear(chat);
    provider.sharedCache().clear();
    reply["cleared"] = true;
    return {};
}

}  // namespace

// emplace keeps any handler already registered under the same name.
void addSettingsRequestHandlers(RequestHandlers& handlers) {
    handlers.emplace("getSettings", runNow<getSettings>);
    handlers.emplace("setSettings", runNow<setSettings>);
    handlers.emplace("getChatSettings", runNow<getChatSettings>);
    handlers.emplace("setChatLanguage", runNow<setChatLanguage>);
    handlers.emplace("clearTranslationCache", runNow<clearTranslationCache>);
}

}  // namespace vexilo::browserhost
