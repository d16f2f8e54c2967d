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

std::string failure(std::string_view step) { return std::string(step) + ": " + std::strerror(errno); }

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

Expected<void, std::string> writePrivateFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
    std::string temporary = file.string() + ".XXXXXX";
    // mkstemp creates the file 0600, so the contents are never readable by others, not even briefly.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        return Unexpected(failure("create temporary file"));
    }
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        auto error = failure("write temporary file");
        ::close(fd);
        ::unlink(temporary.c_str());
        return Unexpected(std::move(error));
    }
    if (::close(fd) != 0) {
        auto error = failure("close temporary file");
        ::unlink(temporary.c_str());
        return Unexpected(std::move(error));
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        auto error = failure("replace file");
        ::unlink(temporary.c_str());
        return Unexpected(std::move(error));
    }
    const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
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
