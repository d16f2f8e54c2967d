/// \file
/// The checks, the job folder and the segment loop of a voice note's preparation. The file is opened once
/// and everything after the size check reads that descriptor, so a file replaced meanwhile is never mixed in.
#include "app/whatsapp/history/WhatsAppHistoryAudio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/whatsapp/history/VoiceNoteDecoding.h"
#include "app/whatsapp/voice/VoiceScratch.h"
#include "app/whatsapp/voice/VoiceWAV.h"
#include "vexilo/platform/Paths.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::whatsapp {
namespace {

// Refusals shown to the user, with no second value. kSizeRefused also covers a path that is not a
// regular file.
const OverlayFailure kSizeRefused{"语音文件为空或超过 32 MB。", std::nullopt};
const OverlayFailure kShapeRefused{"收到的语音目前支持 20 分钟以内、单声道或双声道音频。", std::nullopt};
const OverlayFailure kNoDecoder{"无法解码语音文件。", std::nullopt};
const OverlayFailure kDecodingFailed{"语音文件解码失败。", std::nullopt};
const OverlayFailure kNothingAudible{"语音文件没有可识别的音频。", std::nullopt};

// Adds the strerror text of the error number that the caller read right after the failed call.
OverlaySystemFailure voiceSystemFailure(const std::string& what, int error) {
    return {what + ": " + std::strerror(error)};
}

/// The descriptor of the file being prepared, closed when the preparation ends.
class OpenVoiceFile {
  public:
    // A failed open leaves -1, which the destructor does not close and prepare reports with errno.
    explicit OpenVoiceFile(const std::filesystem::path& file)
        // Not blocking, so that a FIFO in the file's place cannot stall the storage queue.
        : descriptor_(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~OpenVoiceFile() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    OpenVoiceFile(const OpenVoiceFile&) = delete;
    OpenVoiceFile& operator=(const OpenVoiceFile&) = delete;
    int descriptor() const { return descriptor_; }

  private:
    int descriptor_;
};

// The rate must lie in [8000, 96000], there must be one or two channels, and frames divided by
// rate must lie in (0, 1200]. At 48,000 Hz, 57,600,000 frames give exactly 1,200 s and are
// accepted, and one more frame is refused.
bool shapeAccepted(const VoiceNoteDecoding& decoder) {
    const double rate = decoder.rate();
    if (!std::isfinite(rate) || rate < WhatsAppHistoryAudio::kLowestRate ||
        rate > WhatsAppHistoryAudio::kHighestRate) {
        return false;
    }
    if (decoder.channels() != 1 && decoder.channels() != 2) {
        return false;
    }
    const double duration = static_cast<double>(decoder.length()) / rate;
    return std::isfinite(duration) && duration > 0 && duration <= WhatsAppHistoryAudio::kLongestSeconds;
}

}  // namespace

std::filesystem::path WhatsAppHistoryAudio::defaultRoot() {
    return platform::cacheDirectory() / "IncomingVoice";
}

Expected<std::shared_ptr<WhatsAppPreparedAudio>, OverlayRequestError> WhatsAppHistoryAudio::prepare(
    const std::filesystem::path& file, const OverlayHostRequest& cancellation,
    const std::optional<std::filesystem::path>& root, platform::Clock& clock, const SegmentWritten& written) {
    const OpenVoiceFile audio(file);
    struct stat facts {};
    if (audio.descriptor() < 0 || ::fstat(audio.descriptor(), &facts) != 0) {
        return Unexpected(voiceSystemFailure("The voice file cannot be read", errno));
    }
    // S_ISREG refuses FIFOs, directories and devices even when their size looks acceptable.
    if (!S_ISREG(facts.st_mode) || facts.st_size <= 0 || facts.st_size > kLargestFileBytes) {
        return Unexpected(kSizeRefused);
    }
    auto opened = openVoiceNote(audio.descriptor(), kLongestSeconds);
    if (!opened) {
        return Unexpected(OverlaySystemFailure{"The voice file cannot be decoded: " + opened.error()});
    }
    auto& decoder = **opened;
    if (!shapeAccepted(decoder)) {
        return Unexpected(kShapeRefused);
    }

    const auto base = root.value_or(defaultRoot());
    // Failures before the job folder exists need no cleanup.
    if (!platform::createPrivateDirectories(base)) {
        return Unexpected(voiceSystemFailure("The voice folder cannot be created", errno));
    }
    // An existing folder is tightened too.
    if (::chmod(base.c_str(), 0700) != 0) {
        return Unexpected(voiceSystemFailure("The voice folder cannot be made private", errno));
    }
    const auto job = createVoiceScratchFolder(base, clock.now(), kPrunedEntries);
    if (!job) {
        return Unexpected(voiceSystemFailure("The voice job folder cannot be created", job.error()));
    }
    // Every failure from here on removes the job folder, ignoring errors, so a failed preparation
    // leaves none behind.
    const auto fail = [&](OverlayRequestError error) -> Unexpected<OverlayRequestError> {
        std::error_code ignored;
        std::filesystem::remove_all(*job, ignored);
        return Unexpected(std::move(error));
    };

    // For example, a 200 s note at 48,000 Hz has 9,600,000 frames. With 4,320,000 per segment,
    // that gives three files of 90, 90 and 20 seconds.
    const auto segmentFrames = static_cast<std::int64_t>(kSegmentSeconds * decoder.rate());
    std::vector<std::filesystem::path> files;
    while (decoder.position() < decoder.length()) {
        if (cancellation.isCancelled()) {
            return fail(OverlayCancellation{});
        }
        const auto frames = std::min(decoder.length() - decoder.position(), segmentFrames);
        auto decoded = decoder.decode(frames);
        if (!decoded) {
            return fail(OverlaySystemFailure{"The voice file cannot be decoded: " + decoded.error()});
        }
        // A decode that returns no frames ends the loop even if the position is short of the
        // length, so a truncated file cannot loop forever.
        if (*decoded == 0) {
            break;
        }
        auto samples = decoder.resample(kOutputRate);
        if (!samples) {
            return fail(samples.error() == HistoryResampleFailure::setup ? kNoDecoder : kDecodingFailed);
        }
        // Checked again after the slow resampling step, before anything is written.
        if (cancellation.isCancelled()) {
            return fail(OverlayCancellation{});
        }
        // Numbered by the count already written: segment-0.wav, segment-1.wav, and so on.
        auto path = *job / ("segment-" + std::to_string(files.size()) + ".wav");
        // Written 0600 from the start, then renamed into place.
        if (auto saved = platform::writePrivateFileAtomically(path, voiceWAV(*samples, kOutputRate));
            !saved) {
            return fail(
                OverlaySystemFailure{"The voice segment cannot be written: " + saved.error().message});
        }
        files.push_back(std::move(path));
        if (written) {
            written(files.back());
        }
    }
    // No segment was written, for example when the first decode returns zero frames.
    if (files.empty()) {
        return fail(kNothingAudible);
    }
    return std::make_shared<WhatsAppPreparedAudio>(*job, std::move(files));
}

}  // namespace vexilo::whatsapp
