/// \file
/// Scratch folders of voice recordings: one folder per recording, named by a fresh upper-case UUID, below
/// the cache's "VoiceRecordings"; whatever a crash left there is swept a day later.
#pragma once

#include <chrono>
#include <filesystem>

#include "vexilo/platform/Expected.h"

namespace vexilo::whatsapp {

/// platform::cacheDirectory() + "VoiceRecordings"; only computed.
std::filesystem::path voiceRecordingsDirectory();

/// Creates `base` (0700, with its parents), sweeps it, then creates and returns `base`/UUID (0700). Fails
/// with the errno value of a folder that cannot be created.
Expected<std::filesystem::path, int> createVoiceScratchFolder(const std::filesystem::path& base,
                                                             std::chrono::system_clock::time_point now);

/// Removes every entry of `base` named by a UUID and last modified more than a day before `now`. Entries
/// with other names, symbolic links and entries that cannot be examined stay; errors are ignored.
void sweepVoiceScratch(const std::filesystem::path& base, std::chrono::system_clock::time_point now);

}  // namespace vexilo::whatsapp
