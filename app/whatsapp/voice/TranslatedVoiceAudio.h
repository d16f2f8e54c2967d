/// \file
/// A translated voice message as the native voice session plays it: the WAV file converted once to mono
/// 48 kHz float, with 0.35 s of silence before and 0.2 s after, kept in huge pages where the kernel gives
/// them: three minutes are 34 MB, whose first touch page by page was most of a session's start.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "app/whatsapp/overlay/OverlayFailure.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::whatsapp {

inline constexpr double kTranslatedVoiceRate = 48'000;
inline constexpr std::size_t kLeadingSilence = 16'800;
inline constexpr std::size_t kTrailingSilence = 9'600;

/// Blocks of 2 MiB and more start on a 2 MiB boundary, rounded up to whole 2 MiB, and are advised for
/// transparent huge pages; smaller ones come from the heap as usual.
void* allocateHugePages(std::size_t bytes);
void releaseHugePages(void* block);

template <class T>
struct HugePageAllocator {
    using value_type = T;
    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&) {}  // NOLINT(google-explicit-constructor)
    T* allocate(std::size_t count) { return static_cast<T*>(allocateHugePages(count * sizeof(T))); }
    void deallocate(T* block, std::size_t) { releaseHugePages(block); }
    friend bool operator==(const HugePageAllocator&, const HugePageAllocator&) { return true; }
};
using TranslatedVoiceSamples = std::vector<float, HugePageAllocator<float>>;

/// The samples of `file`: its errno text when it cannot be read, "译音格式无法转换。" when the WAV parser
/// refuses it (also above 180 s), "译音重采样失败。" when the conversion yields nothing.
Expected<TranslatedVoiceSamples, OverlayFailure> loadTranslatedVoiceAudio(const std::filesystem::path& file);

}  // namespace vexilo::whatsapp
