/// \file
/// POSIX forms of the voice road's file work: lstat for types, readdir for the listing order, O_EXCL and
/// O_NOFOLLOW for new files.
#include "browser-host/VoiceFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <QUuid>
#include <cerrno>
#include <memory>

#include "vexilo/platform/Paths.h"
#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::browserhost {
namespace {

// Accepts both cases, so isUuidText takes lower-case UUIDs as well as the upper-case form
// newUuidText produces.
bool isHexDigit(char character) {
    return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f') ||
           (character >= 'A' && character <= 'F');
}

bool isRegularFile(const struct stat& status) {
    return S_ISREG(status.st_mode);
}

}  // namespace

std::string newUuidText() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// Exactly 36 characters with hyphens at indexes 8, 13, 18 and 23, e.g.
// "0123ABCD-4567-89AB-CDEF-0123456789AB"; the braced 38-character form fails the size check.
bool isUuidText(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t index = 0; index < text.size(); ++index) {
        const bool hyphen = index == 8 || index == 13 || index == 18 || index == 23;
        if (hyphen ? text[index] != '-' : !isHexDigit(text[index])) {
            return false;
        }
    }
    return true;
}

// lstat reports a symbolic link as a link, so callers that test the type refuse links instead of
// judging their targets.
std::optional<struct stat> ownStatus(const std::filesystem::path& file) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return status;
}

// Whole seconds and nanoseconds are added, then cast down to the system clock's resolution, which
// truncates any finer part.
std::chrono::system_clock::time_point modificationTime(const struct stat& status) {
    const auto since =
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

// readdir returns null both at the end and on error, so errno is reset before each call and a
// non-zero value after the loop means a failed listing. The unique_ptr closes the listing on every
// return.
Expected<std::vector<std::string>, int> folderEntries(const std::filesystem::path& folder) {
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing) {
        return Unexpected{errno};
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
        errno = 0;
    }
    if (errno != 0) {
        return Unexpected{errno};
    }
    return names;
}

// The type is judged before the creation result, so an existing non-folder, a link included, is
// invalidResponse even when creation also failed. chmod runs every time, narrowing an existing
// folder with wider permissions to 0700.
Expected<void, HostFailure> preparePrivateFolder(const std::filesystem::path& folder) {
    const bool created = platform::createPrivateDirectories(folder);
    const auto status = ownStatus(folder);
    if (status && !S_ISDIR(status->st_mode)) {
        return Unexpected{BrowserProviderError::invalidResponse()};
    }
    if (!created || !status || ::chmod(folder.c_str(), 0700) != 0) {
        return Unexpected{OtherFailure{}};
    }
    return {};
}

// Only names of the form UUID + ".wav" are touched; others are left in place. The comparison is
// strict: with a cutoff of now minus 24 hours, a file modified 25 hours ago is removed and one
// modified 23 hours ago stays.
Expected<void, HostFailure> sweepVoiceFolder(const std::filesystem::path& folder,
                                             std::chrono::system_clock::time_point cutoff) {
    const auto names = folderEntries(folder);
    if (!names) {
        return Unexpected{OtherFailure{}};
    }
    for (const auto& name : *names) {
        const std::filesystem::path file = folder / name;
        // The extension test is case-sensitive, so "X.WAV" is skipped.
        if (file.extension() != ".wav" || !isUuidText(file.stem().native())) {
            continue;
        }
        const auto status = ownStatus(file);
        if (status && isRegularFile(*status) && modificationTime(*status) < cutoff) {
            ::unlink(file.c_str());  // another process may have removed it first
        }
    }
    return {};
}

// O_EXCL fails when the name already exists and O_NOFOLLOW fails on a final symbolic link, so no
// existing file is overwritten. Empty bytes still create and sync an empty file.
bool writeNewPrivateFile(const std::filesystem::path& file, std::string_view bytes) {
    platform::UniqueDescriptor descriptor(
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!descriptor.valid()) {
        return false;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor.get(), bytes.data() + written, bytes.size() - written);
        // An interrupted write is retried; a zero count is treated as failure so the loop cannot
        // spin forever.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            ::unlink(file.c_str());
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    // Returning true only after fsync means a reported success has its bytes flushed to disk.
    if (::fsync(descriptor.get()) != 0) {
        ::unlink(file.c_str());
        return false;
    }
    return true;
}

}  // namespace vexilo::browserhost
