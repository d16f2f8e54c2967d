/// \file
/// Atomic replacement of private files: temporary sibling, fsync, rename, fsync of the folder.
#include "vexilo/platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vexilo::platform {
namespace {

AtomicWriteError failure(AtomicWriteError::Step step, std::string_view what) {
    const int error = errno;
    return {step, std::string(what) + ": " + std::strerror(error),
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

}  // namespace

Expected<void, AtomicWriteError> writePrivateFileAtomically(const std::filesystem::path& file,
                                                            std::string_view bytes,
                                                            const std::optional<std::string>& temporaryName) {
    const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    std::string temporary;
    int fd = -1;
    if (temporaryName) {
        temporary = (folder / *temporaryName).string();
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } else {
        // mkstemp creates the file 0600, so the contents are never readable by others, not even briefly.
        temporary = file.string() + ".XXXXXX";
        fd = ::mkstemp(temporary.data());
    }
    if (fd < 0) {
        return Unexpected(failure(AtomicWriteError::Step::WriteTemporary, "create temporary file"));
    }
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written) {
        auto error = failure(AtomicWriteError::Step::WriteTemporary, "write temporary file");
        ::unlink(temporary.c_str());
        return Unexpected(std::move(error));
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        auto error = failure(AtomicWriteError::Step::Replace, "replace file");
        ::unlink(temporary.c_str());
        return Unexpected(std::move(error));
    }
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return {};
}

std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    std::ostringstream contents;
    contents << stream.rdbuf();
    if (stream.bad()) {
        return std::nullopt;
    }
    return std::move(contents).str();
}

}  // namespace vexilo::platform
