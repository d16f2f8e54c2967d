/// \file
/// Handlers of the voice and desktop requests, each with its checks in their order.
#include "browser-host/BrowserVoiceRequests.h"

#include <QByteArray>
#include <algorithm>
#include <array>
#include <functional>

#include "browser-host/BrowserTextRequests.h"
#include "browser-host/BrowserTextTranslation.h"
#include "browser-host/MessagePolicy.h"
#include "browser-host/ReceivedVoice.h"
#include "browser-host/RequestLimits.h"
#include "browser-host/VoiceSynthesis.h"
#include "browser-host/VoiceWaves.h"
#include "common/Base64.h"
#include "common/Json.h"

namespace vexilo::browserhost {
namespace {

using common::stringMember;
using nlohmann::json;
using Voice = account::SharedTranslationCache::Voice;

// Received audio shorter than this many decoded bytes is refused with the same invalid-file error
// as audio that fails to decode.
constexpr std::size_t kMinimumReceivedAudioBytes = 44;
constexpr int kRecordingRate = 16'000;
// At 16,000 samples a second of 16-bit mono, 96,000 bytes of samples is three seconds, the least
// voiceDesktop accepts.
constexpr std::size_t kMinimumRecordingBytes = 96'000;
// The cloning sample is cut to the first 320,000 bytes of samples, which is ten seconds at the
// same format.
constexpr std::size_t kCloningSampleBytes = 320'000;
// Matched exactly against the request's "mimeType", so letter case or parameters after the type
// make it unsupported.
constexpr std::array<std::string_view, 9> kReceivedAudioTypes{
    "audio/wav",  "audio/x-wav", "audio/mpeg", "audio/mp3", "audio/ogg",
    "audio/webm", "audio/mp4",   "audio/flac", "audio/aac",
};

/// The request's "audioBase64", decoded within the limits.
std::optional<std::string> requestAudio(const json& request) {
    // A missing or non-string member gives nothing, just as a decode failure does, so callers
    // report all three with one message.
    const auto text = request.find("audioBase64");
    if (text == request.end() || !text->is_string()) {
        return std::nullopt;
    }
    return decodeAudioBase64(text->get_ref<const std::string&>());
}

/// A 16 kHz mono recording of the overlay; `wrongFormat` when it is anything else.
Expected<common::PcmWave, HostFailure> desktopRecording(const std::string& audio, const char* wrongFormat) {
    // Rate and channel count are checked only after parsing succeeds; a parse failure keeps its
    // own failure instead of the caller's wrongFormat text.
    auto parsed = voicePcmWave(audio, false);
    if (!parsed) {
        return Unexpected{HostFailure(parsed.error())};
    }
    if (parsed->rate != kRecordingRate || parsed->channels != 1) {
        return Unexpected{invalidRequest(wrongFormat)};
    }
    return std::move(*parsed);
}

/// The chat of a received voice message whose translation the settings allow.
Expected<std::string, HostFailure> voiceChat(const json& request, const json& snapshot) {
    // The settings check comes first, so a disabled chat is refused before chatID reads the
    // request.
    if (auto enabled = checkEnabled(request, true, snapshot); !enabled) {
        return Unexpected{enabled.error()};
    }
    return chatID(request);
}

void answerVoice(json& reply, const Voice& voice, const std::string& target) {
    reply["originalText"] = voice.original;
    reply["text"] = voice.translation;
    reply["targetLanguage"] = target;
}

// Checks run in a fixed order (settings and chat, audio size, MIME type, WAV structure, target
// language), so each request reports the first of these it fails.
QCoro::Task<HandlerOutcome> transcribeReceived(BrowserTranslationProvider& provider, const json& request,
                                               json& reply) {
    BrowserSettingsStore& store = provider.settings();
    const json snapshot = store.read();
    auto chat = voiceChat(request, snapshot);
    if (!chat) {
        co_return Unexpected{chat.error()};
    }
    auto audio = requestAudio(request);
    if (!audio || audio->size() < kMinimumReceivedAudioBytes) {
        co_return Unexpected{invalidRequest("语音文件无效或超过 8 MB。")};
    }
    const auto mime = stringMember(request, "mimeType");
    if (!mime || std::find(kReceivedAudioTypes.begin(), kReceivedAudioTypes.end(), *mime) ==
                     kReceivedAudioTypes.end()) {
        co_return Unexpected{invalidRequest("不支持此语音格式，请先转换为 WAV。")};
    }
    // Matches both "audio/wav" and "audio/x-wav"; only those two get their structure validated
    // here, and the other listed types go on unchecked.
    if (mime->find("wav") != std::string::npos) {
        if (auto valid = validateVoiceWave(*audio); !valid) {
            co_return Unexpected{valid.error()};
        }
    }
    auto target = targetLanguage(true, *chat, snapshot, store);
    if (!target) {
        co_return Unexpected{target.error()};
    }
    // Computed before the audio is moved into receivedVoice below, since the identity is built
    // from the audio bytes.
    std::vector<std::string> identity = voiceIdentity(request, *audio);
    // The bound references point into this coroutine's frame, which stays alive until the
    // co_return, so the check may run during and after the await.
    VoiceValidation unchanged = std::bind(checkCurrentSettings, std::cref(snapshot), std::cref(request), true,
                                          true, *chat, *target, std::cref(store));
    auto recognising =
        receivedVoice(provider, std::move(*audio), *mime, std::move(identity), *target, unchanged);
    // Other requests interleave at this await, so the settings may change while recognition runs;
    // hence the second check below.
    auto voice = co_await std::move(recognising);
    if (!voice) {
        co_return Unexpected{voice.error()};
    }
    if (auto current = unchanged(); !current) {
        co_return Unexpected{current.error()};
    }
    answerVoice(reply, *voice, *target);
    // A language the recognition supplied wins; otherwise the original text is run through the
    // store's recognizer, and with neither the reply has no "detectedLanguage".
    auto detected = voice->sourceLanguage ? voice->sourceLanguage
                                          : BrowserLanguages::detect(voice->original, store.recognizer());
    if (detected) {
        reply["detectedLanguage"] = *detected;
    }
    co_return HandlerOutcome{};
}

QCoro::Task<HandlerOutcome> voiceTranslation(BrowserTranslationProvider& provider, const json& request,
                                             json& reply) {
    BrowserSettingsStore& store = provider.settings();
    const json snapshot = store.read();
    auto chat = voiceChat(request, snapshot);
    if (!chat) {
        co_return Unexpected{chat.error()};
    }
    auto target = targetLanguage(true, *chat, snapshot, store);
    if (!target) {
        co_return Unexpected{target.error()};
    }
    const auto messageId = stringMember(request, "messageId");
    if (!messageId || messageId->empty() || messageId->size() > kMaximumMessageIdBytes) {
        co_return Unexpected{invalidRequest("语音消息编号无效。")};
    }
    auto& cache = provider.sharedCache();
    // Taken before any await, so saveVoice below gets the generation from the request's start
    // rather than one read after the translation.
    const std::int64_t generation = cache.generation();
    std::optional<Voice> voice = cache.readVoice(*messageId, *target);
    if (!voice) {
        auto transcript = cache.readTranscript(*messageId);
        // Neither a cached voice nor a transcript is not a failure: the reply succeeds with
        // "found" false and no text.
        if (!transcript) {
            reply["found"] = false;
            co_return HandlerOutcome{};
        }
        // A transcript without a known source language is translated from "auto".
        std::string source = transcript->sourceLanguage.value_or("auto");
        auto translating =
            translate(provider, transcript->original, *target, std::move(source), std::nullopt);
        auto translation = co_await std::move(translating);
        if (!translation) {
            co_return Unexpected{translation.error()};
        }
        voice = Voice{transcript->original, transcript->sourceLanguage, std::move(*translation)};
    }
    // Runs on both paths: after a cache hit with no await, and after a fresh translation during
    // which settings may have changed.
    if (auto current = checkCurrentSettings(snapshot, request, true, true, *chat, *target, store); !current) {
        co_return Unexpected{current.error()};
    }
    // Saved on both paths, so a cache hit is written back as well.
    cache.saveVoice(*messageId, voice->original, voice->sourceLanguage, voice->translation, *target,
                    generation);
    answerVoice(reply, *voice, *target);
    reply["cached"] = true;
    reply["found"] = true;
    if (voice->sourceLanguage) {
        reply["detectedLanguage"] = *voice->sourceLanguage;
    }
    co_return HandlerOutcome{};
}

QCoro::Task<HandlerOutcome> relayBrowserVoice(BrowserTranslationProvider& provider, const json& request,
                                              json& reply) {
    const auto& options = provider.options();
    // Both a bridge client and a bound account are needed; the process-wide instance has no
    // account, so it always answers unavailable here.
    if (!options.platform || !options.platformAccount) {
        co_return Unexpected{BrowserProviderError::unavailable("请先启动并登录本体程序。")};
    }
    // Only an exact "cancel" command skips the enabled check, so a cancel still goes through when
    // translation is switched off; a missing command is checked like any other.
    if (stringMember(request, "command") != "cancel") {
        if (auto enabled = checkEnabled(request, false, provider.settings().read()); !enabled) {
            co_return Unexpected{enabled.error()};
        }
    }
    auto relaying = callBridge(provider, "browserVoice", request);
    auto result = co_await std::move(relaying);
    if (!result) {
        co_return Unexpected{result.error()};
    }
    // Every other key of the bridge's answer is copied as is, overwriting any key the reply
    // already holds.
    for (const auto& [key, value] : result->items()) {
        // The envelope stays the host's, so the client can still match the reply to its request.
        if (key != "requestId" && key != "ok") {
            reply[key] = value;
        }
    }
    co_return HandlerOutcome{};
}

/// The language a desktop text is written in, for its outgoing record.
std::string desktopSourceLanguage(BrowserTranslationProvider& provider, const json& request,
                                  const std::string& text) {
    // Order of choice: a normalizable "originalLanguage", then detection on the text, then the
    // settings' "nativeLanguage", then "zh".
    const auto original = stringMember(request, "originalLanguage");
    if (auto normalized = original ? BrowserLanguages::normalize(*original) : std::nullopt) {
        return *normalized;
    }
    if (auto detected = BrowserLanguages::detect(text, provider.settings().recognizer())) {
        return *detected;
    }
    return stringMember(provider.settings().read(), "nativeLanguage").value_or("zh");
}

QCoro::Task<HandlerOutcome> translateDesktop(BrowserTranslationProvider& provider, const json& request,
                                             json& reply) {
    const auto text = stringMember(request, "text");
    if (!isTranslatableText(text)) {
        co_return Unexpected{invalidRequest("消息为空或超过 24 KB，请分段发送。")};
    }
    // A missing target becomes the empty string and is passed to translate unchanged.
    const std::string target = stringMember(request, "targetLanguage").value_or("");
    // Read before the translation await, as in voiceTranslation.
    const std::int64_t generation = provider.sharedCache().generation();
    auto translating = translate(provider, *text, target, "auto", std::nullopt);
    auto translation = co_await std::move(translating);
    if (!translation) {
        co_return Unexpected{translation.error()};
    }
    const auto chat = stringMember(request, "chatId");
    // Only chats whose id starts with "desktop:" get an outgoing record, stamped in Unix seconds
    // from the options' clock; others are translated without one.
    if (chat && chat->starts_with("desktop:")) {
        provider.sharedCache().saveOutgoing(*text, *translation, *chat,
                                            desktopSourceLanguage(provider, request, *text), generation,
                                            platform::unixSeconds(provider.options().clock->now()));
    }
    reply["text"] = *translation;
    reply["targetLanguage"] = target;
    co_return HandlerOutcome{};
}

QCoro::Task<HandlerOutcome> transcribeDesktop(BrowserTranslationProvider& provider, const json& request,
                                              json& reply) {
    if (!provider.options().allowDesktopOverlay) {
        co_return Unexpected{invalidRequest("当前连接不支持本体语音识别。")};
    }
    const auto target = stringMember(request, "targetLanguage");
    if (!target || !BrowserLanguages::isCode(*target)) {
        co_return Unexpected{invalidRequest("请选择受支持的母语。")};
    }
    auto audio = requestAudio(request);
    if (!audio) {
        co_return Unexpected{invalidRequest("语音片段无效或超过 8 MB。")};
    }
    // The parsed recording is used only to check the format and is then dropped; the original
    // bytes go on to recognition.
    if (auto recording = desktopRecording(*audio, "语音识别需要 16 kHz 单声道 PCM WAV。"); !recording) {
        co_return Unexpected{recording.error()};
    }
    std::vector<std::string> identity = voiceIdentity(request, *audio);
    // No settings are involved here, so the validation receivedVoice takes always succeeds.
    VoiceValidation always = [] { return Expected<void, HostFailure>{}; };
    auto recognising =
        receivedVoice(provider, std::move(*audio), "audio/wav", std::move(identity), *target, always);
    auto voice = co_await std::move(recognising);
    if (!voice) {
        co_return Unexpected{voice.error()};
    }
    answerVoice(reply, *voice, *target);
    if (voice->sourceLanguage) {
        reply["sourceLanguage"] = *voice->sourceLanguage;
    }
    co_return HandlerOutcome{};
}

QCoro::Task<HandlerOutcome> voiceDesktop(BrowserTranslationProvider& provider, const json& request,
                                         json& reply) {
    const std::string target = stringMember(request, "targetLanguage").value_or("");
    auto audio = requestAudio(request);
    if (!audio) {
        co_return Unexpected{invalidRequest("录音无效或超过 8 MB。")};
    }
    auto recording = desktopRecording(*audio, "录音需要为 16 kHz、单声道、16 位 PCM WAV。");
    if (!recording) {
        co_return Unexpected{recording.error()};
    }
    // The size counts sample bytes only, without the WAV header; for example 95,998 bytes is just
    // under three seconds and is refused.
    if (recording->samples.size() < kMinimumRecordingBytes) {
        co_return Unexpected{invalidRequest("克隆音色需要至少 3 秒清晰录音，请说完一句话后重试。")};
    }
    // substr clamps to the sample length, so a recording shorter than ten seconds is used whole,
    // re-wrapped as a 16 kHz mono WAV.
    std::string sample =
        common::wave(std::string_view(recording->samples).substr(0, kCloningSampleBytes), kRecordingRate, 1);
    // The cloning sample holds its own bytes, so the parsed samples are released before the long
    // awaits that follow.
    recording->samples.clear();

    // Transcription, translation and synthesis run one after another; the first failure ends the
    // request and nothing is set in the reply.
    auto recognising = transcribe(provider, std::move(*audio), "audio/wav");
    auto transcript = co_await std::move(recognising);
    if (!transcript) {
        co_return Unexpected{transcript.error()};
    }
    auto translating = translate(provider, transcript->text, target, "auto", std::nullopt);
    auto translation = co_await std::move(translating);
    if (!translation) {
        co_return Unexpected{translation.error()};
    }
    auto synthesizing = synthesizeDesktopVoice(provider, *translation, target, std::move(sample));
    auto file = co_await std::move(synthesizing);
    if (!file) {
        co_return Unexpected{file.error()};
    }
    reply["voiceStyle"] = "cloned";
    reply["originalText"] = transcript->text;
    reply["text"] = *translation;
    reply["targetLanguage"] = target;
    reply["audioPath"] = file->string();
    reply["mimeType"] = "audio/wav";
    co_return HandlerOutcome{};
}

}  // namespace

std::optional<std::string> decodeAudioBase64(std::string_view text) {
    // Over-long text is refused before decoding; 11,200,000 characters decode to at most 8,400,000
    // bytes, just above the 8,388,608 limit, so the decoded size is checked as well.
    if (text.size() > kMaximumAudioBase64Bytes) {
        return std::nullopt;
    }
    auto decoded = common::decodeStrictBase64(text);
    if (!decoded || decoded->size() > kMaximumAudioBytes) {
        return std::nullopt;
    }
    return decoded;
}

// map::emplace leaves an existing entry alone, so a type already in the handlers keeps its earlier
// handler.
void addVoiceRequestHandlers(RequestHandlers& handlers) {
    handlers.emplace("transcribe", transcribeReceived);
    handlers.emplace("getVoiceTranslation", voiceTranslation);
    handlers.emplace("browserVoice", relayBrowserVoice);
    handlers.emplace("translateDesktop", translateDesktop);
    handlers.emplace("transcribeDesktop", transcribeDesktop);
    handlers.emplace("voiceDesktop", voiceDesktop);
}

}  // namespace vexilo::browserhost
