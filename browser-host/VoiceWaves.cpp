/*
 * Wraps the shared WAV checks in the host's error type with its own reply texts, and builds the
 * cache identities of a received voice message. Both checks cap audio at 180 seconds; every
 * failure of the strict read becomes one text, while the lenient check tells an over-long file
 * apart from any other fault. The identities put the request's message id first, when usable, and
 * then a SHA-256 key of the audio.
 */
#include "browser-host/VoiceWaves.h"

#include <chrono>

#include "browser-host/RequestLimits.h"
#include "common/Digest.h"
#include "common/Json.h"

namespace vexilo::browserhost {
namespace {

constexpr const char* kInvalidVoice = "语音必须是有效的 16 位 PCM WAV，最长 3 分钟。";
constexpr const char* kNotPcmVoice = "WAV 语音格式无效，请转换为 16 位 PCM。";
constexpr const char* kVoiceTooLong = "单条语音最长支持 3 分钟，请分段识别。";
constexpr std::chrono::seconds kLongestVoice{180};

}  // namespace

Expected<common::PcmWave, BrowserProviderError> voicePcmWave(std::string_view file,
                                                             bool allowStreamingHeader) {
    auto wave = common::pcmWave(file, kLongestVoice, allowStreamingHeader);
    if (!wave) {
        return Unexpected{BrowserProviderError::invalid(kInvalidVoice)};
    }
    return std::move(*wave);
}

Expected<void, BrowserProviderError> validateVoiceWave(std::string_view file) {
    const auto valid = common::validateWave(file, kLongestVoice);
    if (!valid) {
        return Unexpected{BrowserProviderError::invalid(
            valid.error() == common::WaveFault::tooLong ? kVoiceTooLong : kNotPcmVoice)};
    }
    return {};
}

std::vector<std::string> voiceIdentity(const nlohmann::json& request, std::string_view audio) {
    std::string audioKey = "audio:" + common::sha256Hex(audio);
    auto messageId = common::stringMember(request, "messageId");
    // An empty or over-long message id is dropped, leaving the audio key as the only identity.
    if (messageId && !messageId->empty() && messageId->size() <= kMaximumMessageIdBytes) {
        return {std::move(*messageId), std::move(audioKey)};
    }
    return {std::move(audioKey)};
}

}  // namespace vexilo::browserhost
