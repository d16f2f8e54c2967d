/// \file
/// Scratch folders of voice recordings: one folder per recording, named by a fresh upper-case UUID, below
/// the cache's "VoiceRecordings"; whatever a crash left there is swept a day later.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <limits>

#include "vexilo/platform/Expected.h"

namespace vexilo::whatsapp {

/// platform::cacheDirectory() + "VoiceRecordings"; only computed.
std::filesystem::path voiceRecordingsDirectory();

/// Every entry of a scratch folder is examined by a sweep.
inline constexpr std::size_t kEveryScratchEntry = std::numeric_limits<std::size_t>::max();

/// Creates `base` (0700, with its parents), sweeps it, then creates and returns `base`/UUID (0700). Fails
/// with the errno value of a folder that cannot be created.
Expected<std::filesystem::path, int> createVoiceScratchFolder(const std::filesystem::path& base,
                                                              std::chrono::system_clock::time_point now,
                                                              std::size_t examined = kEveryScratchEntry);

/// Removes every entry of `base` named by a UUID and last modified more than a day before `now`, among the
/// first `examined` entries of its listing. Entries with other names, symbolic links and entries that cannot
/// be examined stay; errors are ignored.
void sweepVoiceScratch(const std::filesystem::path& base, std::chrono::system_clock::time_point now,
                       std::size_t examined = kEveryScratchEntry);

}  // namespace vexilo::whatsapp
