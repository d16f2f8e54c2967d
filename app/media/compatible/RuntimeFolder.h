/// \file
/// The private folder a compatible-audio run shares with the helper: two named pipes the helper writes audio
/// into, two status files it replaces whole, and the stop file we create when the run ends. The helper is
/// another program, so whatever it leaves there is read without trusting it: never blocking, bounded, and
/// shown only with its control characters made harmless.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vexilo/platform/Expected.h"
#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::media {

/// The largest status file that is read; a larger one is unreadable.
inline constexpr std::size_t kStatusFileLimit = 64 * 1024;
/// How many characters of the helper's status text are shown.
inline constexpr std::size_t kShownStatusCharacters = 500;

/// Creates `parent`/"Vexilo-Audio-" + a new upper-case UUID with mode 0700. Never reuses an existing folder
/// and never creates the parent; fails with the errno value.
Expected<std::filesystem::path, int> createRuntimeFolder(const std::filesystem::path& parent);

/// Makes the named pipe `file` (0600) and opens it for reading and writing, non-blocking and close-on-exec:
/// reads never wait, and never see an end of file between two writers. Fails with the errno value.
Expected<platform::UniqueDescriptor, int> openAudioPipe(const std::filesystem::path& file);

/// The UTF-8 text of a status file, or nothing when it is missing, not a regular file (a pipe is never
/// waited on), larger than kStatusFileLimit or not valid UTF-8.
std::optional<std::string> readStatusFile(const std::filesystem::path& file);

/// The helper's `text` as it is shown: control characters other than line feed become spaces, and it is cut
/// to kShownStatusCharacters characters.
std::string shownStatusText(std::string_view text);

/// Creates the empty "stop-audio" file in `folder` atomically; a failure is ignored (the helper is then
/// ended by signal).
void writeStopFile(const std::filesystem::path& folder);

/// Removes `folder` and everything in it; a failure is ignored.
void removeRuntimeFolder(const std::filesystem::path& folder);

}  // namespace vexilo::media
