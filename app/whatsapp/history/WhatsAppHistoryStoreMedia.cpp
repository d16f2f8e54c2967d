/// \file
/// A message's media file inside WhatsApp's container, and the fingerprint that tells one version of the
/// file from the next.
#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <memory>

#include "app/whatsapp/history/WhatsAppFacts.h"
#include "app/whatsapp/history/WhatsAppHistoryStore.h"

namespace vexilo::whatsapp {
namespace {

// `realpath` with a null buffer allocates its result, which `free` releases through the
// unique_ptr. The function fails when the path cannot be resolved, and it follows symlinks and
// ".." before the container comparison.
std::optional<std::string> resolvedPath(const std::filesystem::path& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) {
        return std::nullopt;
    }
    return std::string(resolved.get());
}

/// Seconds since 1970 as the shortest text that reads back as the same double, with ".0" when integral.
std::string secondsText(const timespec& time) {
    // `to_chars` in fixed format with no precision writes the shortest text that round-trips. For
    // example, 12 s and 500000000 ns give "12.5", while 12 s and 0 ns give "12", which becomes
    // "12.0".
    const double seconds = static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    std::string text(buffer, written.ptr);
    if (text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

}  // namespace

std::optional<std::filesystem::path> WhatsAppHistoryStore::mediaURL(std::string_view mediaPath) const {
    if (mediaPath.empty()) {
        return std::nullopt;
    }
    const auto container = resolvedPath(databaseFile_.parent_path());
    if (!container) {
        return std::nullopt;
    }
    std::vector<std::filesystem::path> candidates;
    // An absolute path is tried as it is. A relative path is tried first under the media folder,
    // then directly under the container.
    if (mediaPath.front() == '/') {
        candidates.emplace_back(mediaPath);
    } else {
        candidates.push_back(std::filesystem::path(*container) / facts::kMediaFolder / mediaPath);
        candidates.push_back(std::filesystem::path(*container) / mediaPath);
    }
    // The trailing slash keeps a sibling such as "/a/bc" from passing as inside "/a/b".
    const auto inside = *container + "/";
    for (const auto& candidate : candidates) {
        const auto resolved = resolvedPath(candidate);
        struct stat info {};
        // The first candidate that resolves, lies inside the container and is a regular file wins.
        if (resolved && resolved->starts_with(inside) && ::stat(resolved->c_str(), &info) == 0 &&
            S_ISREG(info.st_mode)) {
            return std::filesystem::path(*resolved);
        }
    }
    return std::nullopt;
}

std::string WhatsAppHistoryStore::mediaFingerprint(std::string_view mediaPath) const {
    const auto file = mediaURL(mediaPath);
    struct stat info {};
    if (!file || ::stat(file->c_str(), &info) != 0) {
        // The fingerprint is "size:mtime:inode", for example "2048:12.5:77", so a change in any of
        // the three gives a new fingerprint.
        return "missing";
    }
    return std::to_string(static_cast<std::int64_t>(info.st_size)) + ":" + secondsText(info.st_mtim) + ":" +
           std::to_string(static_cast<std::uint64_t>(info.st_ino));
}

}  // namespace vexilo::whatsapp
