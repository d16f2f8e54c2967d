/// \file
/// The received-voice road: stored translation, lease, stored transcript or recognition, translation, save.
#include "browser-host/ReceivedVoice.h"

#include "browser-host/BrowserTextTranslation.h"
#include "browser-host/BrowserTranslationProvider.h"
#include "vexilo/platform/PollUntil.h"

namespace vexilo::browserhost {
namespace {

using Voice = account::SharedTranslationCache::Voice;

std::optional<Voice> storedTranslation(account::SharedTranslationCache& cache,
                                       const std::vector<std::string>& identity, const std::string& target) {
    // Identities are tried in order, and the first stored translation wins.
    for (const auto& messageID : identity) {
        if (auto voice = cache.readVoice(messageID, target)) {
            return voice;
        }
    }
    return std::nullopt;
}

std::optional<Voice> storedTranscript(account::SharedTranslationCache& cache,
                                      const std::vector<std::string>& identity) {
    for (const auto& messageID : identity) {
        if (auto voice = cache.readTranscript(messageID)) {
            return voice;
        }
    }
    return std::nullopt;
}

// Saving under every identity lets a later request that knows the message by any one of them find
// it in storedTranslation.
void saveUnderEveryIdentity(account::SharedTranslationCache& cache, const std::vector<std::string>& identity,
                            const Voice& voice, const std::string& target, std::int64_t generation) {
    for (const auto& messageID : identity) {
        cache.saveVoice(messageID, voice.original, voice.sourceLanguage, voice.translation, target,
                        generation);
    }
}

/// Recognises and translates under a held lease; the caller releases the lease.
QCoro::Task<Expected<Voice, HostFailure>> recogniseUnderLease(BrowserTranslationProvider& provider,
                                                              std::string audio, std::string mime,
                                                              const std::vector<std::string>& identity,
                                                              std::string target,
                                                              const VoiceValidation& validate,
                                                              account::SharedTranslationCache::Lease lease) {
    auto& cache = provider.sharedCache();
    Voice voice;
    // A stored transcript skips recognition entirely; the audio is then unused.
    if (auto transcript = storedTranscript(cache, identity)) {
        voice.original = std::move(transcript->original);
        voice.sourceLanguage = std::move(transcript->sourceLanguage);
    } else {
        auto recognising = transcribe(provider, std::move(audio), std::move(mime));
        auto recognised = co_await std::move(recognising);
        if (!recognised) {
            co_return Unexpected{recognised.error()};
        }
        voice.original = std::move(recognised->text);
        voice.sourceLanguage = std::move(recognised->language);
    }
    // Checked between recognition and translation, so a request no longer wanted does not also
    // spend a translation.
    if (auto wanted = validate(); !wanted) {
        co_return Unexpected{wanted.error()};
    }
    // A cache cleared since the claim changes the generation. Translation then stops here instead
    // of finishing work whose save the cache would drop.
    if (lease.generation != cache.generation()) {
        co_return Unexpected{BrowserProviderError::unavailable("缓存已清除，请重试语音识别。")};
    }
    // "auto" is used when the recogniser named no language of the table.
    std::string source = voice.sourceLanguage.value_or("auto");
    auto translating = translate(provider, voice.original, target, std::move(source), std::nullopt);
    auto translation = co_await std::move(translating);
    if (!translation) {
        co_return Unexpected{translation.error()};
    }
    voice.translation = std::move(*translation);
    if (auto wanted = validate(); !wanted) {
        co_return Unexpected{wanted.error()};
    }
    // Dropped by the cache when it was cleared after the claim; the result is returned all the same.
    saveUnderEveryIdentity(cache, identity, voice, target, lease.generation);
    // The translation already holds the transcript and source language, so a retry finds it
    // through storedTranslation before the transcript.
    co_return voice;
}

}  // namespace

QCoro::Task<Expected<Voice, HostFailure>> receivedVoice(BrowserTranslationProvider& provider,
                                                        std::string audio, std::string mime,
                                                        std::vector<std::string> identity, std::string target,
                                                        VoiceValidation validate) {
    platform::Clock& clock = *provider.options().clock;
    auto& cache = provider.sharedCache();
    // The lease is keyed by the first identity only, so identity must hold at least one entry.
    // Requests sharing that first identity wait for each other.
    const std::string leaseKey = account::SharedTranslationCache::voiceKey(identity.front(), "recognition");
    // An empty answer means another process holds the lease and the wait goes on; any value,
    // success or failure, ends the polling.
    const auto attempt = [&](int) -> QCoro::Task<std::optional<Expected<Voice, HostFailure>>> {
        if (auto wanted = validate(); !wanted) {
            co_return Unexpected{wanted.error()};
        }
        // The generation is read before the lookup, and a found result is re-saved under it.
        const std::int64_t generation = cache.generation();
        if (auto stored = storedTranslation(cache, identity, target)) {
            // Re-saving a hit fills in any identities of the message that did not yet have it.
            saveUnderEveryIdentity(cache, identity, *stored, target, generation);
            co_return std::move(*stored);
        }
        if (const auto lease = cache.claim(leaseKey, kRecognitionLeaseDuration)) {
            // Looked up again after claiming: another process may have saved the result and
            // released the lease between the first lookup and the claim.
            if (auto stored = storedTranslation(cache, identity, target)) {
                cache.release(*lease);
                co_return std::move(*stored);
            }
            auto recognising = recogniseUnderLease(provider, audio, mime, identity, target, validate, *lease);
            auto voice = co_await std::move(recognising);
            // The lease is released after recognition whether it succeeded or failed, so waiters
            // can claim it at once instead of waiting out its 180 s.
            cache.release(*lease);
            co_return voice;
        }
        co_return std::nullopt;
    };
    // The 190 s wait outlasts the 180 s lease, so a waiter can still claim a lease whose holder
    // vanished without releasing it.
    auto polling =
        platform::pollUntil(clock, clock.uptime() + kRecognitionWait, kRecognitionLeasePoll, attempt);
    auto answered = co_await std::move(polling);
    if (!answered) {
        // The deadline passed without this process finding a stored result or obtaining the lease.
        co_return Unexpected{BrowserProviderError::unavailable("相同语音仍在处理中，请稍后重试。")};
    }
    co_return std::move(*answered);
}

}  // namespace vexilo::browserhost
