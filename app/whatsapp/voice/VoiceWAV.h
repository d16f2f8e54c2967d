/// \file
/// The WAV file image of 16-bit mono PCM that the voice features hand on: recordings, the browser's
/// synthesised speech and decoded incoming voice.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexilo::whatsapp {

/// The sample rate of a voice recording.
inline constexpr std::uint32_t kVoiceRecordingRate = 16'000;

/// The longest voice audio the voice features read back.
inline constexpr std::chrono::seconds kLongestVoiceMessage{180};

/// `pcm` (signed 16-bit little-endian, mono) behind the canonical 44-byte header at `rate`. A trailing odd
/// byte is dropped; PCM beyond what the header's 32-bit sizes can describe is cut, and a rate above 2^31 - 1
/// is written as that.
std::string voiceWAV(std::string_view pcm, std::uint32_t rate = kVoiceRecordingRate);

/// The header voiceWAV puts in front of `dataBytes` bytes (cut to even, as voiceWAV cuts them).
std::string voiceWAVHeader(std::uint64_t dataBytes, std::uint32_t rate = kVoiceRecordingRate);

}  // namespace vexilo::whatsapp
