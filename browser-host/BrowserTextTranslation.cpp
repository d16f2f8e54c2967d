/// \file
/// The text translation road, speech recognition and the conversation context.
#include "browser-host/BrowserTextTranslation.h"

#include <QByteArray>
#include <QUuid>

#include "account/cache/SharedTranslationCache.h"
#include "browser-host/BrowserConversationCapture.h"
#include "browser-host/BrowserLanguages.h"
#include "browser-host/BrowserTranslationProvider.h"
#include "common/Graphemes.h"
#include "common/Json.h"
#include "vexilo/platform/PollUntil.h"

namespace vexilo::browserhost {
namespace {

using nlohmann::json;

// Both limits count graphemes: a chat id over 300 drops the whole context, while a longer message
// id is cut to its first 300.
constexpr std::size_t kMaximumContextChatCharacters = 300;
constexpr std::size_t kMaximumContextMessageCharacters = 300;

/// A new request id in the 36-character upper-case form.
std::string newRequestId() {
    // Made once per translateUncached call, so every retry of that call sends the same id.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

}  // namespace

// Calls are made for the instance's bound account; without a platform client the result is
// "app_unavailable", and other failures are mapped through hostFailure.
QCoro::Task<Expected<json, HostFailure>> callBridge(const BrowserTranslationProvider& provider,
                                                    std::string action, json payload) {
    const auto& options = provider.options();
    if (!options.platform) {
        co_return Unexpected{account::PlatformError{"app_unavailable"}};
    }
    auto result =
        co_await options.platform->call(std::move(action), std::move(payload), options.platformAccount);
    if (!result) {
        co_return Unexpected{hostFailure(result.error())};
    }
    co_return std::move(*result);
}

QCoro::Task<Expected<std::string, HostFailure>> translate(BrowserTranslationProvider& provider,
                                                          std::string text, std::string target,
                                                          std::string source, std::optional<json> context) {
    // When the normalised source equals the target the text comes back as is, without the cache or
    // the bridge.
    if (BrowserLanguages::normalize(source) == target) {
        co_return std::string(text);
    }
    platform::Clock& clock = *provider.options().clock;
    auto& cache = provider.sharedCache();
    const std::string key = account::SharedTranslationCache::textKey(text, target);
    // Returning nothing asks pollUntil to look again after the poll interval; any value, success
    // or failure, ends the polling. The attempt number is ignored.
    const auto attempt = [&](int) -> QCoro::Task<std::optional<Expected<std::string, HostFailure>>> {
        if (auto cached = cache.readText(text, target)) {
            co_return std::string(*cached);
        }
        // Claimed for 90 seconds; a caller that gets no lease waits for the holder's result.
        const auto lease = cache.claim(key, kTranslationLeaseDuration);
        if (!lease) {
            // Another caller translates the same text; its result lands in the cache.
            co_return std::nullopt;
        }
        // Read again after the claim, since the previous holder may have saved the text between
        // the first read and the claim; skipping it would translate the same text twice.
        if (auto cached = cache.readText(text, target)) {
            cache.release(*lease);
            co_return std::string(*cached);
        }
        // Only one attempt can reach this point, because it always returns a value, so the context
        // is moved out once.
        auto translation = co_await translateUncached(provider, text, target, source, std::move(context));
        if (translation) {
            // Dropped when the cache was cleared after the claim.
            cache.saveText(*translation, text, target, lease->generation);
        }
        // Released on failure too, so a waiting caller can claim the lease and try itself.
        cache.release(*lease);
        co_return translation;
    };
    // Waiting callers look again every 100 ms for up to 100 seconds of uptime, longer than the 90
    // seconds one holder is given.
    auto polling =
        platform::pollUntil(clock, clock.uptime() + kTranslationLeaseWait, kTranslationLeasePoll, attempt);
    auto answered = co_await std::move(polling);
    if (!answered) {
        co_return Unexpected{BrowserProviderError::unavailable("相同消息仍在翻译中，请稍后重试。")};
    }
    co_return std::move(*answered);
}

QCoro::Task<Expected<std::string, HostFailure>> translateUncached(BrowserTranslationProvider& provider,
                                                                  std::string text, std::string target,
                                                                  std::string source,
                                                                  std::optional<json> context) {
    json payload{{"request_id", newRequestId()},
                 {"text", std::move(text)},
                 {"target", std::move(target)},
                 {"source", std::move(source)}};
    // The context leaves the host only when the account allows capture.
    if (provider.options().captureEnabled && context) {
        payload["context"] = std::move(*context);
    }
    platform::Clock& clock = *provider.options().clock;
    // Reported if the wait ends; each later "translation_in_progress" answer replaces it with the
    // latest error.
    HostFailure stillTranslating = account::PlatformError{"translation_in_progress"};
    const auto attempt = [&](int) -> QCoro::Task<std::optional<Expected<std::string, HostFailure>>> {
        auto result = co_await callBridge(provider, "translate", payload);
        if (result) {
            auto translation = translatedText(*result);
            // A reply without translated text ends as "invalid_response" and is not asked again.
            if (!translation) {
                co_return Unexpected{account::PlatformError{"invalid_response"}};
            }
            co_return std::move(*translation);
        }
        const auto* platformError = std::get_if<account::PlatformError>(&result.error());
        // Only a PlatformError coded "translation_in_progress" is retried, every 500 ms for up to
        // 90 seconds; any other failure ends at once.
        if (platformError == nullptr || platformError->code != "translation_in_progress") {
            co_return Unexpected{result.error()};
        }
        stillTranslating = std::move(result.error());
        co_return std::nullopt;
    };
    auto polling =
        platform::pollUntil(clock, clock.uptime() + kTranslationRetryWait, kTranslationRetryPause, attempt);
    auto answered = co_await std::move(polling);
    if (!answered) {
        co_return Unexpected{std::move(stillTranslating)};
    }
    co_return std::move(*answered);
}

QCoro::Task<Expected<Transcript, HostFailure>> transcribe(BrowserTranslationProvider& provider,
                                                          std::string audio, std::string mime) {
    auto configuration = provider.options().configuration();
    // A missing configuration fails before the audio is encoded.
    if (!configuration) {
        co_return Unexpected{HostFailure(configuration.error())};
    }
    // fromRawData wraps the string's bytes without copying; audio lives for the whole call and
    // toBase64 builds a new array.
    const QByteArray base64 =
        QByteArray::fromRawData(audio.data(), static_cast<qsizetype>(audio.size())).toBase64();
    // The audio travels as a data URL, for example "data:audio/webm;base64,..." for a mime of
    // "audio/webm".
    json audioContent{
        {"type", "input_audio"},
        {"input_audio",
         {{"data", "data:" + mime + ";base64," + std::string(base64.constData(), base64.size())}}}};
    json body{
        {"model", configuration->speechModel},
        {"stream", false},
        {"messages", json::array({{{"role", "user"}, {"content", json::array({std::move(audioContent)})}}})},
        {"asr_options", {{"enable_itn", true}}}};
    co_return co_await completion(provider, std::move(body));
}

QCoro::Task<Expected<Transcript, HostFailure>> completion(BrowserTranslationProvider& provider, json body) {
    auto result = co_await callBridge(provider, "recognize", std::move(body));
    if (!result) {
        co_return Unexpected{result.error()};
    }
    auto transcript = recognizedTranscript(*result);
    // A result without a transcript ends as "invalid_response".
    if (!transcript) {
        co_return Unexpected{account::PlatformError{"invalid_response"}};
    }
    co_return std::move(*transcript);
}

std::optional<json> conversationContext(const BrowserTranslationProvider& provider, const json& request) {
    // The request is checked for being a non-empty object before any member is read.
    if (!provider.options().captureEnabled || !request.is_object() || request.empty()) {
        return std::nullopt;
    }
    const auto chat = common::stringMember(request, "chatId");
    const auto message = common::stringMember(request, "messageId");
    if (!chat || !common::graphemeCountAtMost(*chat, kMaximumContextChatCharacters) || !message ||
        message->empty()) {
        return std::nullopt;
    }
    // The id is put into canonical form before it is cut, so the 300-grapheme limit applies to the
    // canonical id.
    const std::string messageID = account::SharedTranslationCache::canonicalMessageID(*message);
    return json{
        {"conversation_id", *chat},
        {"title", chatTitle(request)},
        {"message_id", std::string(common::graphemePrefix(messageID, kMaximumContextMessageCharacters))},
        {"channel", "whatsapp_web"},
        {"speaker", messageSpeaker(request)},
        {"confirmed", true}};
}

}  // namespace vexilo::browserhost
