/// \file
/// Synthesis piece by piece, the joined file, and the clone around it.
#include "browser-host/VoiceSynthesis.h"

#include "browser-host/BrowserTranslationProvider.h"
#include "browser-host/ProviderReplies.h"
#include "browser-host/VoiceClones.h"
#include "browser-host/VoiceDownload.h"
#include "browser-host/VoiceFiles.h"
#include "browser-host/VoiceWaves.h"
#include "common/Graphemes.h"

namespace vexilo::browserhost {
namespace {

using nlohmann::json;

// Reply text used when joined speech passes either size cap.
constexpr const char* kTooLong = "生成语音超过 3 分钟，请缩短录音。";
// Cap on the length of the generated speech, in seconds.
constexpr std::size_t kMaximumSeconds = 180;
// Age after which earlier generated files are swept whenever a new one is stored.
constexpr std::chrono::hours kGeneratedFileAge{24};

// The request carries one text piece and the clone's voice id and asks for WAV at 24,000 Hz; the
// joining loop checks each piece's rate against the first piece, not against this value.
json synthesisPayload(std::string_view piece, const std::string& voice) {
    return {{"model", "qwen-audio-3.1-tts-flash"},
            {"input", {{"text", piece}, {"voice", voice}, {"format", "wav"}, {"sample_rate", 24000}}}};
}

/// Writes the joined samples into a new UUID-named file of the prepared, swept voice folder.
Expected<std::filesystem::path, HostFailure> storeGeneratedVoice(const BrowserTranslationProvider& provider,
                                                                 const common::PcmWave& joined) {
    // Prepares the folder, then sweeps it, then writes, so old files are only removed when new
    // speech is stored. A fresh UUID name with an exclusive create fails on a clash instead of
    // overwriting; a write failure is reported as invalidResponse.
    const std::filesystem::path& folder = provider.options().voiceDirectory;
    if (auto prepared = preparePrivateFolder(folder); !prepared) {
        return Unexpected{prepared.error()};
    }
    if (auto swept = sweepVoiceFolder(folder, provider.options().clock->now() - kGeneratedFileAge); !swept) {
        return Unexpected{swept.error()};
    }
    std::filesystem::path file = folder / (newUuidText() + ".wav");
    if (!writeNewPrivateFile(file, common::wave(joined.samples, joined.rate, joined.channels))) {
        return Unexpected{BrowserProviderError::invalidResponse()};
    }
    return file;
}

}  // namespace

// Built once on first call. "zh" and "zh_tw" both map to "Chinese"; the transparent comparator
// allows lookup without building a std::string key.
const std::map<std::string, std::string, std::less<>>& voiceLanguages() {
    static const std::map<std::string, std::string, std::less<>> languages{
        {"zh", "Chinese"},    {"zh_tw", "Chinese"}, {"en", "English"}, {"ja", "Japanese"},
        {"ko", "Korean"},     {"de", "German"},     {"fr", "French"},  {"ru", "Russian"},
        {"pt", "Portuguese"}, {"es", "Spanish"},    {"it", "Italian"},
    };
    return languages;
}

// The code must match a key exactly, case included.
bool isVoiceLanguage(const std::string& code) {
    return voiceLanguages().contains(code);
}

QCoro::Task<Expected<std::filesystem::path, HostFailure>> synthesizeDesktopVoice(
    BrowserTranslationProvider& provider, std::string text, std::string target, std::string sample) {
    (void)target;  // the payload carries no language: the clone speaks whatever the text is
    // Validated before enrolment, so an empty text or one over 12,000 user-perceived characters
    // never creates a clone.
    if (text.empty() || !common::graphemeCountAtMost(text, kMaximumSpokenCharacters)) {
        co_return Unexpected{BrowserProviderError::invalid("译文过长，请缩短录音。")};
    }
    if (auto configuration = provider.options().configuration(); !configuration) {
        co_return Unexpected{configuration.error()};
    }
    auto enrolling = enrolledVoice(provider, std::move(sample));
    auto clone = co_await std::move(enrolling);
    if (!clone) {
        co_return Unexpected{clone.error()};
    }
    auto synthesizing = synthesizeClonedDesktopVoice(provider, std::move(text), clone->voiceID);
    auto file = co_await std::move(synthesizing);
    // Runs whatever synthesis returned; since deleteClone never fails, the synthesis result is the
    // outcome.
    auto deleting = deleteClone(provider, clone->voiceID, clone->journal);
    co_await std::move(deleting);
    co_return file;
}

QCoro::Task<Expected<std::filesystem::path, HostFailure>> synthesizeClonedDesktopVoice(
    BrowserTranslationProvider& provider, std::string text, std::string voice) {
    // An empty text here is invalidResponse, not the user-facing text the enrolling caller gives.
    if (text.empty()) {
        co_return Unexpected{BrowserProviderError::invalidResponse()};
    }
    common::PcmWave joined;
    std::string_view remaining = text;
    bool first = true;
    // Pieces of at most kSynthesisPieceCharacters as cut by graphemePrefix: a 1,200-character text
    // goes out as 500, 500 and 200, three requests in order.
    while (!remaining.empty()) {
        const std::string_view piece = common::graphemePrefix(remaining, kSynthesisPieceCharacters);
        remaining.remove_prefix(piece.size());

        auto requesting = cloneRequest(provider, synthesisPayload(piece, voice), "SpeechSynthesizer");
        auto output = co_await std::move(requesting);
        if (!output) {
            co_return Unexpected{output.error()};
        }
        // The returned audio address must pass the result-storage host rule for the provider's
        // configured hosts.
        const auto location = synthesizedAudioLocation(*output, provider.options().voiceStorage);
        if (!location) {
            co_return Unexpected{BrowserProviderError::invalid("语音合成未返回有效音频。")};
        }
        auto downloading = boundedVoiceResponse(provider.session(), *location, kMaximumPieceBytes);
        auto body = co_await std::move(downloading);
        if (!body) {
            co_return Unexpected{body.error()};
        }
        // The streaming header is allowed because a downloaded piece may carry placeholder sizes.
        auto parsed =
            voicePcmWave(std::string_view(body->constData(), static_cast<std::size_t>(body->size())), true);
        if (!parsed) {
            co_return Unexpected{parsed.error()};
        }
        // The samples are concatenated raw, so every piece must share the first piece's rate and
        // channel count.
        if (!first && (parsed->rate != joined.rate || parsed->channels != joined.channels)) {
            co_return Unexpected{BrowserProviderError::invalidResponse()};
        }
        // The three-minute cap is rate × channels × 2 bytes × 180: 24,000 Hz mono gives 8,640,000
        // bytes; 48,000 Hz stereo gives 34,560,000, where the byte cap of 15,999,956 binds
        // instead. Checking before appending keeps joined within both.
        const std::size_t total = joined.samples.size() + parsed->samples.size();
        const auto threeMinutes = static_cast<std::size_t>(parsed->rate) *
                                  static_cast<std::size_t>(parsed->channels) * 2 * kMaximumSeconds;
        if (total > threeMinutes || total > kMaximumGeneratedPcmBytes) {
            co_return Unexpected{BrowserProviderError::invalid(kTooLong)};
        }
        joined.samples += parsed->samples;
        joined.rate = parsed->rate;
        joined.channels = parsed->channels;
        first = false;
    }
    // The file is written only after every piece succeeded; any earlier failure leaves no file.
    co_return storeGeneratedVoice(provider, joined);
}

}  // namespace vexilo::browserhost
