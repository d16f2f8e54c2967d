/// \file
/// Non-blocking reads of the helper's pipe, bounded per poll.
#include "app/whatsapp/voice/LegacyVoiceCapture.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "app/whatsapp/voice/NativeMicrophoneCapture.h"

namespace vexilo::whatsapp {
namespace {

constexpr std::size_t kReadBytes = 3200;
constexpr int kReadsPerPoll = 8;
constexpr std::size_t kDrainBytes = 6400;
constexpr double kLevelDecay = 0.82;
constexpr double kFullScale = 32768;

}  // namespace

void LegacyVoiceCapture::poll(bool paused) {
    recentLevel_ *= kLevelDecay;
    if (!pipe_.valid()) {
        return;
    }
    std::array<char, kReadBytes> buffer;  // filled by read()
    // Each read of 3,200 bytes is 100 ms of 16 kHz mono 16-bit audio, so one poll takes at most
    // 800 ms.
    for (int reads = 0; reads < kReadsPerPoll; ++reads) {
        const auto count = ::read(pipe_.get(), buffer.data(), buffer.size());
        if (count < 1) {
            return;  // nothing more now, or an error: the next poll tries again
        }
        if (!paused) {
            keep(buffer.data(), static_cast<std::size_t>(count));
        }
    }
}

void LegacyVoiceCapture::keep(const char* bytes, std::size_t count) {
    // The room is clamped so it never goes below zero: with 5,759,000 bytes kept and 3,200
    // arriving, only 1,000 are appended, yet all 3,200 are measured; an odd last byte is kept but
    // not measured.
    const auto room =
        kVoiceRecordingLimitBytes - std::min<std::uint64_t>(pcm_.size(), kVoiceRecordingLimitBytes);
    pcm_.append(bytes, std::min<std::size_t>(count, room));
    const auto* samples = reinterpret_cast<const unsigned char*>(bytes);
    for (std::size_t at = 0; at + 1 < count; at += 2) {
        const auto sample = static_cast<std::int16_t>(samples[at] | (samples[at + 1] << 8));
        const double level = std::abs(static_cast<int>(sample)) / kFullScale;
        recentLevel_ = std::max(recentLevel_, level);
        maximumLevel_ = std::max(maximumLevel_, level);
    }
}

// Reads until the pipe reports nothing or an error, 200 ms of audio per read; unlike poll, nothing
// is kept or measured and the level does not decay.
void LegacyVoiceCapture::drain() {
    if (!pipe_.valid()) {
        return;
    }
    std::array<char, kDrainBytes> buffer;  // filled by read(), then dropped
    while (::read(pipe_.get(), buffer.data(), buffer.size()) > 0) {
    }
}

bool LegacyVoiceCapture::limitReached() const {
    return pcm_.size() >= kVoiceRecordingLimitBytes;
}

}  // namespace vexilo::whatsapp
