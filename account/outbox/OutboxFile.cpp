/// \file
/// Key derivation, folder preparation and the sealed whole-file read and atomic write of the outbox.
#include "account/outbox/OutboxFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QUuid>
#include <cerrno>
#include <cstring>

#include "account/crypto/AesGcm.h"
#include "account/crypto/Hkdf.h"
#include "vexilo/platform/Paths.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::account {
namespace {

constexpr std::string_view kKeyInfo = "ledgerqueue-sealing-k7";

Unexpected<OutboxError> failure(OutboxErrorCode code, std::string_view step) {
    return Unexpected(OutboxError{code, std::string(step) + ": " + std::strerror(errno)});
}

/// Removes the temporary file whatever happens after it was named; after a successful rename it is gone already.
class TemporaryFileRemover {
public:
    explicit TemporaryFileRemover(std::filesystem::path path) : path_(std::move(path)) {}
    ~TemporaryFileRemover() { ::unlink(path_.c_str()); }
    TemporaryFileRemover(const TemporaryFileRemover&) = delete;
    TemporaryFileRemover& operator=(const TemporaryFileRemover&) = delete;

private:
    std::filesystem::path path_;
};

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

/// Creates the file 0600 with its contents, flushed to disk.
bool createFlushedFile(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    return ::close(fd) == 0 && written;
}

void flushFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

Expected<OutboxFile, OutboxError> OutboxFile::prepare(const std::filesystem::path& directory,
                                                      std::string_view privateKey, std::string_view accountScope) {
    auto key = hkdfSha256(privateKey, accountScope, kKeyInfo, kAesGcmKeySize);
    if (!platform::createPrivateDirectories(directory)) {
        return failure(OutboxErrorCode::folderUnavailable, "create folder " + directory.string());
    }
    // An existing folder keeps its mode through creation; correct it.
    if (::chmod(directory.c_str(), 0700) != 0) {
        return failure(OutboxErrorCode::folderUnavailable, "set mode of folder " + directory.string());
    }
    return OutboxFile(directory / kFileName, std::move(key));
}

Expected<std::optional<std::string>, OutboxError> OutboxFile::read() const {
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return std::optional<std::string>();
        }
        return failure(OutboxErrorCode::fileUnreadable, "inspect " + path_.string());
    }
    if (!S_ISREG(info.st_mode)) {
        return Unexpected(OutboxError{OutboxErrorCode::fileUnreadable, path_.string() + " is not a regular file"});
    }
    const auto sealed = platform::readWholeFile(path_);
    if (!sealed) {
        return Unexpected(OutboxError{OutboxErrorCode::fileUnreadable, "read " + path_.string()});
    }
    auto plaintext = openAesGcm(key_, *sealed);
    if (!plaintext) {
        return Unexpected(OutboxError{OutboxErrorCode::fileUndecryptable,
                                      plaintext.error() == AesGcmOpenFailure::tooShort
                                          ? "file shorter than a nonce and a tag"
                                          : "authentication failed (another key, or an altered file)"});
    }
    return std::optional<std::string>(std::move(plaintext).value());
}

Expected<void, OutboxError> OutboxFile::write(std::string_view plaintext) const {
    const auto sealed = sealAesGcm(key_, plaintext);
    if (!sealed) {
        return Unexpected(OutboxError{OutboxErrorCode::fileWriteUnknown, "sealing failed"});
    }
    const auto temporary = path_.parent_path() / (std::string(kTemporaryPrefix) +
                                                  QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString());
    const TemporaryFileRemover remover(temporary);
    if (!createFlushedFile(temporary, *sealed)) {
        return failure(OutboxErrorCode::fileWriteUnknown, "write " + temporary.string());
    }
    if (::rename(temporary.c_str(), path_.c_str()) != 0) {
        return failure(OutboxErrorCode::fileReplaceFailed, "replace " + path_.string());
    }
    flushFolder(path_.parent_path());
    return {};
}

}  // namespace vexilo::account
