/// \file
/// Path checks, identity files, versions and snapshots of extension folders.
#include "browser-integration/ExtensionFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "browser-integration/IntegrationPaths.h"
#include "common/Digest.h"
#include "common/Json.h"
#include "vexilo/platform/ErrorText.h"
#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::browserintegration {
namespace {

namespace fs = std::filesystem;

/// Lexically normal text of `path` without a trailing "/" (symbolic links are not resolved).
std::string standardised(const fs::path& path) {
    // E.g. "/home/u/./a//b/" becomes "/home/u/a/b". The loop stops at length 1, so "/" stays "/".
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// Trims the six whitespace characters that isspace knows in the C locale. An empty or all-space
// text gives an empty view.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Only plain decimal digits are allowed, with no sign or spaces. Leading zeros pass, e.g. "007"
// gives 7.
std::optional<std::uint16_t> versionPiece(std::string_view piece) {
    if (piece.empty()) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char digit : piece) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint32_t>(digit - '0');
        // Checked after each digit in 32 bits, so "65535" passes, while "65536" or "99999999999"
        // fails before the value can overflow.
        if (value > std::numeric_limits<std::uint16_t>::max()) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

// Both paths are compared as text after standardised, so a ".." that climbs out of home is removed
// lexically before the prefix test.
bool safeUserPath(const fs::path& home, const fs::path& path, bool requireExistingDirectory) {
    const std::string homeText = standardised(home);
    const std::string target = standardised(path);
    // Rejects home itself, a sibling such as "/home/user2" for home "/home/user", and an embedded
    // NUL that would cut the text short for lstat. The size test leaves at least one character
    // after the '/'.
    if (target.find('\0') != std::string::npos || target.size() <= homeText.size() + 1 ||
        target.compare(0, homeText.size(), homeText) != 0 || target[homeText.size()] != '/') {
        return false;
    }
    // lstat checks each growing prefix below home: for "/h/a/b" it checks "/h/a", then "/h/a/b".
    // The components of home itself are not checked.
    std::string partial = homeText;
    std::string_view rest = std::string_view(target).substr(homeText.size() + 1);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto piece = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (piece.empty()) {
            continue;
        }
        partial.append("/").append(piece);
        struct stat info {};
        // A missing item cannot be a link; the check goes on, so a file still to be written may pass.
        if (::lstat(partial.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            return false;
        }
    }
    if (!requireExistingDirectory) {
        return true;
    }
    struct stat info {};
    // stat is used on the full path, and a missing item or anything but a folder fails.
    return ::stat(target.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Expected<fs::path, SetupFailure> sourceDirectory(const fs::path& extension) {
    std::error_code error;
    // Only the manifest's existence is tested, not its type or content. With the error_code
    // overload, a stat error counts as missing.
    if (!fs::exists(extension / "manifest.json", error)) {
        return Unexpected(SetupFailure::of(BrowserSetupError::ResourceMissing));
    }
    return extension;
}

Expected<std::string, SetupFailure> allowedOrigin(const fs::path& extension) {
    constexpr std::uintmax_t kMaximumOriginFileBytes = 64 * 1024;
    const auto text = readRegularFile(extension / "native-origin.txt", kMaximumOriginFileBytes);
    // A missing, non-regular or linked origin file, one above 64 KiB, or one whose trimmed text
    // differs from kExtensionOrigin means identity missing. Surrounding whitespace such as a final
    // newline is allowed.
    if (!text || trimmed(*text) != kExtensionOrigin) {
        return Unexpected(SetupFailure::of(BrowserSetupError::ExtensionIdentityMissing));
    }
    // Returns the constant, not the file's text, so callers get exactly kExtensionOrigin.
    return std::string(kExtensionOrigin);
}

std::optional<ExtensionVersion> manifestVersion(const nlohmann::json& manifest) {
    const auto member = common::stringMember(manifest, "version");
    if (!member) {
        return std::nullopt;
    }
    const std::string& text = *member;
    // Zero-initialised, so missing pieces pad: "1.2" gives {1, 2, 0, 0}.
    ExtensionVersion version{};
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        // Checked before each piece is parsed, so a fifth piece fails: "1.2.3.4.5" arrives here
        // with count 4.
        if (count == version.size()) {
            return std::nullopt;
        }
        // When dot is npos, dot - start is huge, so substr takes the rest. Empty pieces fail, so
        // "1..2", ".1" and "1." are all rejected.
        const auto piece = versionPiece(std::string_view(text).substr(start, dot - start));
        if (!piece) {
            return std::nullopt;
        }
        version[count++] = *piece;
        if (dot == std::string::npos) {
            return version;
        }
        start = dot + 1;
    }
}

Expected<ExtensionSnapshot, SetupFailure> snapshot(const fs::path& folder) {
    const auto unsafe = [] { return Unexpected(SetupFailure::of(BrowserSetupError::UnsafePath)); };
    std::error_code error;
    // canonical resolves links and fails for a missing folder, so the walk runs on the real path
    // and keys are relative to it.
    const fs::path root = fs::canonical(folder, error);
    if (error) {
        return unsafe();
    }
    // skip_permission_denied skips subfolders that cannot be entered instead of failing.
    fs::recursive_directory_iterator items(root, fs::directory_options::skip_permission_denied, error);
    if (error) {
        return unsafe();
    }
    ExtensionSnapshot result;
    // An increment error is caught either at the top of the next round or after the loop,
    // whichever comes first.
    for (; items != fs::recursive_directory_iterator(); items.increment(error)) {
        if (error) {
            return Unexpected(SetupFailure::system(platform::errorText(error.value())));
        }
        const auto status = items->symlink_status(error);
        if (error) {
            return Unexpected(SetupFailure::system(platform::errorText(error.value())));
        }
        // Keys use '/' separators, e.g. "icons/16.png". The sorted map lets two snapshots compare
        // item by item.
        const std::string key = items->path().lexically_relative(root).generic_string();
        // symlink_status does not follow links, so a link to a folder is not counted as a folder
        // and falls to the unsafe branch.
        if (fs::is_directory(status)) {
            result.emplace(key, "directory");
            continue;
        }
        if (!fs::is_regular_file(status)) {
            return unsafe();  // a link, a FIFO, a socket or a device
        }
        // No size limit applies here; every regular file is read and hashed in full.
        const auto bytes = readRegularFile(items->path(), std::numeric_limits<std::uintmax_t>::max());
        if (!bytes) {
            // Swapped for something else since it was listed: as foreign as a link listed as one.
            if (bytes.error() == ELOOP || bytes.error() == EINVAL) {
                return unsafe();
            }
            return Unexpected(SetupFailure::system(platform::errorText(bytes.error())));
        }
        // Equal snapshots mean the same names, the same folders and the same file digests.
        result.emplace(key, common::sha256Hex(*bytes));
    }
    if (error) {
        return Unexpected(SetupFailure::system(platform::errorText(error.value())));
    }
    return result;
}

// Opens the file once and checks its type and size on that descriptor, so the file that is read is
// the one that was checked.
Expected<std::string, int> readRegularFile(const fs::path& file, std::uintmax_t maximumBytes) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const platform::UniqueDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        // With O_NOFOLLOW, a final link fails here with ELOOP, which snapshot turns into
        // unsafePath.
        return Unexpected(errno);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return Unexpected(errno);
    }
    // A FIFO, device or folder that opens without blocking is refused here with EINVAL.
    if (!S_ISREG(info.st_mode)) {
        return Unexpected(EINVAL);
    }
    // The size is checked before reading, so a large file is refused without allocating; reserve
    // then sizes the string once.
    if (static_cast<std::uintmax_t>(info.st_size) > maximumBytes) {
        return Unexpected(EFBIG);
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    while (true) {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0) {
            // A read interrupted by a signal is retried instead of failing.
            if (errno == EINTR) {
                continue;
            }
            return Unexpected(errno);
        }
        if (count == 0) {
            return bytes;
        }
        // The file may grow while it is read; the limit holds for what is read too.
        if (bytes.size() + static_cast<std::size_t>(count) > maximumBytes) {
            return Unexpected(EFBIG);
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

std::optional<nlohmann::json> readJsonObject(const fs::path& file) {
    const auto bytes = readRegularFile(file, kMaximumJsonFileBytes);
    if (!bytes) {
        return std::nullopt;
    }
    // With exceptions off, bad JSON gives a discarded value instead of throwing. JSON that is not
    // an object, such as an array, is refused too.
    auto parsed = nlohmann::json::parse(*bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return std::nullopt;
    }
    return parsed;
}

}  // namespace vexilo::browserintegration
