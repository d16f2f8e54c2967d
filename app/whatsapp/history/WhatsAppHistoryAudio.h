/// \file
/// A received voice note checked, decoded and cut into 16 kHz mono WAV segments of at most 90 s each, ready
/// to be recognised one request per segment. Blocks its thread; never run on the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/whatsapp/history/WhatsAppPreparedAudio.h"
#include "app/whatsapp/overlay/OverlayHostRequest.h"
#include "app/whatsapp/overlay/OverlayRequestError.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::whatsapp {

class WhatsAppHistoryAudio {
  public:
    static constexpr std::int64_t kLargestFileBytes = 32 * 1024 * 1024;
    static constexpr int kLowestRate = 8'000;
    static constexpr int kHighestRate = 96'000;
    static constexpr double kLongestSeconds = 1'200;
    static constexpr double kSegmentSeconds = 90;
    static constexpr int kOutputRate = 16'000;
    static constexpr std::size_t kPrunedEntries = 30;

    /// Told of each segment file once it is written.
    using SegmentWritten = std::function<void(const std::filesystem::path&)>;

    /// The segments of `file` in a new job folder below `root` (by default "IncomingVoice" in the cache
    /// folder). Fails with an overlay failure for audio it refuses, a cancellation once `cancellation` is
    /// cancelled, or a system failure of the file system or the decoder; a failure leaves no job folder.
    static Expected<std::shared_ptr<WhatsAppPreparedAudio>, OverlayRequestError> prepare(
        const std::filesystem::path& file, const OverlayHostRequest& cancellation,
        const std::optional<std::filesystem::path>& root = std::nullopt,
        platform::Clock& clock = platform::SystemClock::shared(), const SegmentWritten& written = {});

    /// cacheDirectory()/IncomingVoice; only computed.
    static std::filesystem::path defaultRoot();

    WhatsAppHistoryAudio() = delete;
};

}  // namespace vexilo::whatsapp
