/// \file
/// Handlers of the chat text requests, each with its checks in their order.
#include "browser-host/BrowserTextRequests.h"

#include "browser-host/BrowserConversationCapture.h"
#include "browser-host/BrowserTextTranslation.h"
#include "browser-host/MessagePolicy.h"
#include "browser-host/RequestLimits.h"
#include "common/Json.h"
#include "common/WhiteSpace.h"

namespace vexilo::browserhost {
namespace {

using common::stringMember;
using nlohmann::json;

// Counted in bytes of the UTF-8 string, not characters, so a message of three-byte characters
// reaches the limit at 8,000 of them; the same cap applies to each message of a bind request.
constexpr std::size_t kMaximumTextBytes = 24'000;
// A bind request may carry at most 50 messages and 128,000 bytes of text summed over them, so five
// messages of 24,000 bytes (120,000) pass but a sixth brings the sum to 144,000 and fails the
// request.
constexpr std::size_t kMaximumBoundMessages = 50;
constexpr std::size_t kMaximumBoundTextBytes = 128'000;

// Falls back to "zh" when the snapshot yields no string under "nativeLanguage".
std::string nativeLanguage(const json& snapshot) {
    return stringMember(snapshot, "nativeLanguage").value_or("zh");
}

/// The success keys of a translation.
void answerTranslation(json& reply, const std::string& translation, const std::string& target, bool outgoing,
                       const json& snapshot, const std::optional<std::string>& detected) {
    reply["text"] = translation;
    reply["targetLanguage"] = target;
    // Only outgoing replies echo the settings snapshot read at the start and the chat's resolved
    // target.
    if (outgoing) {
        reply["settings"] = snapshot;
        reply["chatSettings"] = {{"targetLanguage", target}};
    }
    // The detected language is added only when detection found one; it does not steer the target.
    if (detected) {
        reply["detectedLanguage"] = *detected;
    }
}

// Each check runs in a fixed order, so a request with several faults gets the error of the first:
// paused, then text, then chat, then target. The settings are read once and that snapshot is used
// for every later check.
QCoro::Task<HandlerOutcome> translateText(BrowserTranslationProvider& provider, const json& request,
                                          json& reply) {
    BrowserSettingsStore& store = provider.settings();
    const json snapshot = store.read();
    if (auto enabled = checkEnabled(request, false, snapshot); !enabled) {
        co_return Unexpected{enabled.error()};
    }
    const auto text = stringMember(request, "text");
    if (!isTranslatableText(text)) {
        // The message speaks of 24 KB while the limit is 24,000 bytes.
        co_return Unexpected{invalidRequest("消息为空或超过 24 KB，请分段发送。")};
    }
    auto chat = chatID(request);
    if (!chat) {
        co_return Unexpected{chat.error()};
    }
    // Any other direction, including none, is handled as incoming.
    const bool outgoing = stringMember(request, "direction") == "outgoing";
    const auto detected = BrowserLanguages::detect(*text, store.recognizer());
    auto target = targetLanguage(!outgoing, *chat, snapshot, store);
    if (!target) {
        co_return Unexpected{target.error()};
    }
    // Both generations are taken before any await, so the saves after the translation are tagged
    // with what was current when the request began.
    const auto epoch = provider.incomingCache().generation();
    const auto generation = provider.sharedCache().generation();

    // The host's own incoming cache is consulted only for incoming text and only while the shared
    // cache's generation is 0; a hit is also copied into the shared cache under that generation.
    if (!outgoing && generation == 0) {
        if (auto cached = provider.incomingCache().read(*chat, *text, *target)) {
            reply["cached"] = true;
            provider.sharedCache().saveText(*cached, *text, *target, generation);
            // Even a cache hit is checked against the current settings before it is answered.
            if (auto current = checkCurrentSettings(snapshot, request, false, true, *chat, *target, store);
                !current) {
                co_return Unexpected{current.error()};
            }
            answerTranslation(reply, *cached, *target, outgoing, snapshot, detected);
            co_return HandlerOutcome{};
        }
    }
    // This read only marks the reply; translate reads the shared cache again itself.
    if (provider.sharedCache().readText(*text, *target)) {
        reply["cached"] = true;  // the road below serves it from the shared cache
    }
    // Incoming text is always translated from "auto"; outgoing text may name its source and
    // otherwise uses "auto".
    const std::string source = outgoing ? stringMember(request, "sourceLanguage").value_or("auto") : "auto";
    auto context = outgoing ? std::nullopt : conversationContext(provider, request);

    auto translation = co_await translate(provider, *text, *target, source, std::move(context));
    if (!translation) {
        co_return Unexpected{translation.error()};
    }
    // A failure here discards a translation already obtained, before it is saved to any cache.
    if (auto current = checkCurrentSettings(snapshot, request, false, !outgoing, *chat, *target, store);
        !current) {
        co_return Unexpected{current.error()};
    }
    // Outgoing translations go to the shared cache keyed by chat and native language with a
    // Unix-seconds stamp; incoming ones go to the incoming cache under the epoch read earlier.
    if (outgoing) {
        provider.sharedCache().saveOutgoing(*text, *translation, *chat, nativeLanguage(snapshot), generation,
                                            platform::unixSeconds(provider.options().clock->now()));
    } else {
        provider.incomingCache().save(*translation, *chat, *text, *target, epoch);
    }
    answerTranslation(reply, *translation, *target, outgoing, snapshot, detected);
    co_return HandlerOutcome{};
}

// Missing fields become empty strings, the reply is left untouched, and success is answered
// whatever capture does, since its result is not looked at.
QCoro::Task<HandlerOutcome> captureIncomingRequest(BrowserTranslationProvider& provider, const json& request,
                                                   json&) {
    std::string original = stringMember(request, "originalText").value_or("");
    std::string translation = stringMember(request, "text").value_or("");
    std::string target = stringMember(request, "targetLanguage").value_or("");
    co_await captureIncoming(provider, request, std::move(original), std::move(translation),
                             std::move(target));
    co_return HandlerOutcome{};
}

struct SentMessage {
    std::string text;
    std::string messageId;
};

/// The request's "messages", checked; the first failure in order wins.
Expected<std::vector<SentMessage>, HostFailure> sentMessages(const json& request) {
    const auto messages = request.find("messages");
    // An empty array passes and leads to a reply of "bound": 0.
    if (messages == request.end() || !messages->is_array() || messages->size() > kMaximumBoundMessages) {
        return Unexpected{invalidRequest("消息缓存请求无效。")};
    }
    std::vector<SentMessage> sent;
    std::size_t totalBytes = 0;
    for (const auto& message : *messages) {
        auto text = stringMember(message, "text");
        auto messageId = stringMember(message, "messageId");
        // One bad message fails the whole request; no message is bound before every message has
        // been checked.
        if (!text || text->empty() || text->size() > kMaximumTextBytes || !messageId || messageId->empty() ||
            messageId->size() > kMaximumMessageIdBytes) {
            return Unexpected{invalidRequest("消息缓存请求无效。")};
        }
        totalBytes += text->size();
        if (totalBytes > kMaximumBoundTextBytes) {
            return Unexpected{invalidRequest("消息缓存请求过大。")};
        }
        sent.push_back({std::move(*text), std::move(*messageId)});
    }
    return sent;
}

QCoro::Task<HandlerOutcome> bindOutgoingOriginals(BrowserTranslationProvider& provider, const json& request,
                                                  json& reply) {
    const json snapshot = provider.settings().read();
    // Only a stored Boolean false pauses binding; the comparison is false for any other JSON
    // value.
    if (snapshot.value("enabled", json()) == false) {
        co_return Unexpected{BrowserProviderError::unavailable("翻译已暂停。")};
    }
    auto chat = chatID(request);
    if (!chat) {
        co_return Unexpected{chat.error()};
    }
    const std::string native = nativeLanguage(snapshot);
    auto messages = sentMessages(request);
    if (!messages) {
        co_return Unexpected{messages.error()};
    }
    auto& cache = provider.sharedCache();
    const auto generation = cache.generation();
    // Counts the messages the shared cache accepted; the rest are left out silently.
    int bound = 0;
    for (const auto& message : *messages) {
        if (cache.bindOutgoingMessage(message.text, *chat, message.messageId, native, generation)) {
            ++bound;
        }
    }
    reply["bound"] = bound;
    // Without capture the request ends after binding, with only "bound" added to the reply.
    if (!provider.options().captureEnabled) {
        co_return HandlerOutcome{};
    }
    for (const auto& message : *messages) {
        // Named values only: GCC 12 mishandles temporaries made inside a co_await's arguments.
        std::string original =
            cache.readOutgoingMessage(message.text, message.messageId, native).value_or(message.text);
        std::string translation = original == message.text ? std::string() : message.text;
        std::string speaker = "ours";
        co_await capture(provider, request, *chat, message.messageId, std::move(speaker), std::move(original),
                         std::move(translation), native);
    }
    co_return HandlerOutcome{};
}

}  // namespace

bool isTranslatableText(const std::optional<std::string>& text) {
    // The size is checked before blankness, and a missing text is never translatable.
    return text && text->size() <= kMaximumTextBytes && !common::isBlank(*text);
}

// These handlers run through BrowserTranslationProvider::work, which captures a successful
// incoming "translate" afterwards.
void addTextRequestHandlers(RequestHandlers& handlers) {
    handlers.emplace("translate", translateText);
    handlers.emplace("captureIncoming", captureIncomingRequest);
    handlers.emplace("bindOutgoingOriginals", bindOutgoingOriginals);
}

}  // namespace vexilo::browserhost
