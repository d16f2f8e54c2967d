/// \file
/// The capture record and its bridge call.
#include "browser-host/BrowserConversationCapture.h"

#include "account/cache/SharedTranslationCache.h"
#include "browser-host/BrowserTranslationProvider.h"
#include "common/Graphemes.h"
#include "common/Json.h"

namespace vexilo::browserhost {
namespace {

using nlohmann::json;

// A chat identifier with this prefix is reported on the desktop channel, with the prefix stripped
// from the reported identifier.
constexpr std::string_view kDesktopChatPrefix = "desktop:";
// All three limits count characters as the grapheme helpers count them, not bytes.
constexpr std::size_t kMaximumIdentifierCharacters = 300;
constexpr std::size_t kMaximumTitleCharacters = 200;
constexpr std::size_t kMaximumTextCharacters = 24'000;

std::string firstCharacters(std::string_view text, std::size_t count) {
    return std::string(common::graphemePrefix(text, count));
}

// The chat view is taken by value, so stripping the prefix leaves the caller's string intact. The
// message identifier is put in canonical form before it is cut to length.
json captureRecord(const json& request, std::string_view chat, std::string_view message, std::string speaker,
                   std::string original, std::string translation, std::string target) {
    const bool desktop = chat.starts_with(kDesktopChatPrefix);
    if (desktop) {
        chat.remove_prefix(kDesktopChatPrefix.size());
    }
    return {{"conversation_id", firstCharacters(chat, kMaximumIdentifierCharacters)},
            {"message_id", firstCharacters(account::SharedTranslationCache::canonicalMessageID(message),
                                           kMaximumIdentifierCharacters)},
            {"title", chatTitle(request)},
            {"channel", desktop ? "whatsapp_desktop" : "whatsapp_web"},
            {"speaker", std::move(speaker)},
            {"original", std::move(original)},
            {"translation", std::move(translation)},
            {"source_language", "auto"},
            {"target_language", std::move(target)},
            {"confirmed", true}};
}

}  // namespace

// A missing member or any other value falls back to "customer".
std::string messageSpeaker(const json& request) {
    auto speaker = common::stringMember(request, "messageSpeaker");
    if (speaker == "ours" || speaker == "customer" || speaker == "unknown") {
        return std::move(*speaker);
    }
    return "customer";
}

// A missing or non-string title gives the empty string.
std::string chatTitle(const json& request) {
    return firstCharacters(common::stringMember(request, "chatTitle").value_or(""), kMaximumTitleCharacters);
}

// Only the message identifier must be non-empty; an empty chat identifier present in the request
// is still passed on.
QCoro::Task<> captureIncoming(BrowserTranslationProvider& provider, const json& request, std::string original,
                              std::string translation, std::string target) {
    auto chat = common::stringMember(request, "chatId");
    auto message = common::stringMember(request, "messageId");
    if (!chat || !message || message->empty()) {
        co_return;
    }
    std::string speaker = messageSpeaker(request);
    co_await capture(provider, request, std::move(*chat), std::move(*message), std::move(speaker),
                     std::move(original), std::move(translation), std::move(target));
}

QCoro::Task<> capture(BrowserTranslationProvider& provider, const json& request, std::string chat,
                      std::string message, std::string speaker, std::string original, std::string translation,
                      std::string target) {
    const auto& options = provider.options();
    // Capture needs an enabled option, a platform to call and an account; without any one of them
    // nothing is sent.
    if (!options.captureEnabled || !options.platform || !options.platformAccount) {
        co_return;
    }
    // An empty original, or either text over 24000 characters, is dropped whole instead of cut; an
    // empty translation still passes.
    if (original.empty() || !common::graphemeCountAtMost(original, kMaximumTextCharacters) ||
        !common::graphemeCountAtMost(translation, kMaximumTextCharacters)) {
        co_return;
    }
    // The payload always carries a one-element "events" array holding the single record.
    json payload = json::object();
    payload["events"] = json::array();
    payload["events"].push_back(captureRecord(request, chat, message, std::move(speaker), std::move(original),
                                              std::move(translation), std::move(target)));
    // The application's answer plays no part in the request's reply, refusal or not.
    static_cast<void>(co_await options.platform->call(std::string("captureConversation"), std::move(payload),
                                                      options.platformAccount));
}

}  // namespace vexilo::browserhost
