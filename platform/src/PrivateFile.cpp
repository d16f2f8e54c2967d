/// \file
/// Atomic replacement of private files: temporary sibling, fsync, rename, fsync of the folder.
#include "vexilo/platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "vexilo/platform/ErrorText.h"
#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::platform {
namespace {

AtomicWriteError failure(AtomicWriteError::Step step, std::string_view what) {
    const int error = errno;
    return {step, std::string(what) + ": " + errorText(error),
            std::error_code(error, std::system_category())};
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

int createExclusively(const std::string& name) {
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

/// Creates the temporary sibling `name` exclusively, never through a link planted there. A regular file or a
/// link at that name is what a write cut short by a crash leaves: it is removed and the create tried once
/// more. Fails with EEXIST when the name stays taken.
UniqueDescriptor createNamedTemporary(const std::string& name) {
    UniqueDescriptor fd(createExclusively(name));
    if (fd.valid() || errno != EEXIST) {
        return fd;
    }
    struct stat leftover {};
    if (::lstat(name.c_str(), &leftover) != 0 || !(S_ISREG(leftover.st_mode) || S_ISLNK(leftover.st_mode)) ||
        ::unlink(name.c_str()) != 0) {
        errno = EEXIST;
        return fd;
    }
    fd.reset(createExclusively(name));
    return fd;
}

}  // namespace

Expected<void, AtomicWriteError> writePrivateFileAtomically(const std::filesystem::path& file,
                                                            std::string_view bytes,
                                                            const std::optional<std::string>& temporaryName) {
    const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    std::string temporary;
    UniqueDescriptor fd;
    if (temporaryName) {
        temporary = (folder / *temporaryName).string();
        fd = createNamedTemporary(temporary);
    }
    // A name still taken (a folder, another user's link) must not block the write for good.
    if (!temporaryName || (!fd.valid() && errno == EEXIST)) {
        // mkstemp creates the file 0600, so the contents are never readable by others, not even briefly.
        temporary = file.string() + ".XXXXXX";
        fd.reset(::mkstemp(temporary.data()));
    }
    if (!fd.valid()) {
        return Unexpected(failure(AtomicWriteError::Step::WriteTemporary, "create temporary file"));
    }
    const bool written = writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    // Closed here rather than by the owner, because close can report a late write error.
    if (::close(fd.release()) != 0 || !written) {
        auto error = failure(AtomicWriteError::Step::WriteTemporary, "write temporary file");
        ::unlink(temporary.c_str());
        return Unexpected(std::move(error));
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        auto error = failure(AtomicWriteError::Step::Replace, "replace file");
        ::unlink(temporary.c_str());
        return Unexpected(std::move(error));
    }
    const UniqueDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.valid()) {
        ::fsync(folderFd.get());
    }
    return {};
}

Expected<std::optional<std::string>, int> readWholeFile(const std::filesystem::path& file) {
    const UniqueDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) {
            return std::optional<std::string>();
        }
        return Unexpected(errno);
    }
    std::string contents;
    std::array<char, 16 * 1024> buffer{};
    while (true) {
        const ssize_t received = ::read(fd.get(), buffer.data(), buffer.size());
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Unexpected(errno);
        }
        if (received == 0) {
            return std::optional<std::string>(std::move(contents));
        }
        contents.append(buffer.data(), static_cast<std::size_t>(received));
    }
}

}  // namespace vexilo::platform
