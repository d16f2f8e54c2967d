/// \file
/// A translated voice message as the native voice session plays it: the WAV file converted once to mono
/// 48 kHz float, with 0.35 s of silence before and 0.2 s after.
#pragma once

#include <filesystem>
#include <vector>

#include "app/whatsapp/overlay/OverlayFailure.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::whatsapp {

inline constexpr double kNativeVoiceRate = 48'000;
inline constexpr std::size_t kLeadingSilence = 16'800;
inline constexpr std::size_t kTrailingSilence = 9'600;

/// The samples of `file`: its errno text when it cannot be read, "译音格式无法转换。" when the WAV parser
/// refuses it (also above 180 s), "译音重采样失败。" when the conversion yields nothing.
Expected<std::vector<float>, OverlayFailure> loadNativeVoiceAudio(const std::filesystem::path& file);

}  // namespace vexilo::whatsapp
