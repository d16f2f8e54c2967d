// Replacing a file's contents through a temporary sibling and a rename, with POSIX calls.
#include "ExportFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vexilo::core {

namespace {

Failure systemFailure(int error) {
    return Failure{std::system_category().message(error)};
}

bool containsNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

int writeAll(int descriptor, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t written = ::write(descriptor, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// Makes the rename durable; a folder that cannot be flushed does not undo the finished export.
void flushFolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

// Writes and flushes the temporary file; returns 0 or the errno of the first failing step.
int writeTemporary(const std::string& temporaryPath, std::string_view contents) {
    const int descriptor = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return errno;
    }
    int error = writeAll(descriptor, contents);
    if (error == 0 && ::fsync(descriptor) != 0) {
        error = errno;
    }
    if (::close(descriptor) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporaryPath.c_str());
    }
    return error;
}

}  // namespace

Result<void> replaceFile(const std::string& path, const std::string& temporaryPath,
                         std::string_view contents) {
    // The C calls would silently cut the name at a NUL and write to another file.
    if (containsNul(path) || containsNul(temporaryPath)) {
        return Failure{"file name contained an unexpected NUL byte"};
    }
    if (const int error = writeTemporary(temporaryPath, contents); error != 0) {
        return systemFailure(error);
    }
    if (::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporaryPath.c_str());
        return systemFailure(error);
    }
    flushFolderOf(path);
    return {};
}

}  // namespace vexilo::core
