/// \file
/// The helper's installed places, checked with stat and access.
#include "app/media/compatible/HelperLocation.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vexilo::media {

// The order is the search priority: findHelper returns the first match, so a copy under home wins
// over either system one.
std::vector<std::filesystem::path> helperCandidates(const std::filesystem::path& home,
                                                    const std::filesystem::path& systemRoot) {
    return {home / ".local/bin/lorvane", systemRoot / "usr/local/bin/lorvane",
            systemRoot / "usr/bin/lorvane"};
}

std::optional<std::filesystem::path> findHelper(const std::vector<std::filesystem::path>& candidates) {
    for (const auto& candidate : candidates) {
        struct stat facts {};
        // Access alone would accept a directory, where X_OK means search permission; S_ISREG rules
        // that out, and stat follows a link to its target.
        if (::stat(candidate.c_str(), &facts) == 0 && S_ISREG(facts.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

}  // namespace vexilo::media
