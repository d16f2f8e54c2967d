/// \file
/// Key derivation, folder preparation and the sealed whole-file read and atomic write of the outbox.
#include "account/outbox/OutboxFile.h"

#include <sys/stat.h>

#include <QUuid>
#include <cerrno>

#include "common/AesGcm.h"
#include "common/Hkdf.h"
#include "vexilo/platform/ErrorText.h"
#include "vexilo/platform/Paths.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::account {
namespace {

// This is the HKDF info input. Changing it changes every derived key, so existing files would then
// fail as fileUndecryptable.
constexpr std::string_view kKeyInfo = "ledgerqueue-sealing-k7";

// errno is read when this is called, so each use follows directly after the failing system call.
Unexpected<OutboxError> failure(OutboxErrorCode code, std::string_view step) {
    return Unexpected(OutboxError{code, std::string(step) + ": " + platform::errorText(errno)});
}

}  // namespace

// The key is derived from the device key, the scope and the info string. Another scope or device
// key therefore gives a different key, and that account's file cannot be opened.
Expected<OutboxFile, OutboxError> OutboxFile::prepare(const std::filesystem::path& directory,
                                                      std::string_view privateKey,
                                                      std::string_view accountScope) {
    auto key = common::hkdfSha256(privateKey, accountScope, kKeyInfo, common::kAesGcmKeySize);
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
    // stat separates absence (ENOENT, reported as no contents and no error) from every other
    // failure.
    if (::stat(path_.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return std::optional<std::string>();
        }
        return failure(OutboxErrorCode::fileUnreadable, "inspect " + path_.string());
    }
    // A directory or any other non-regular entry at the path is an error, not a missing file.
    if (!S_ISREG(info.st_mode)) {
        return Unexpected(
            OutboxError{OutboxErrorCode::fileUnreadable, path_.string() + " is not a regular file"});
    }
    const auto sealed = platform::readWholeFile(path_);
    // An empty result at either layer counts as unreadable. No errno text is added here.
    if (!sealed || !*sealed) {
        return Unexpected(OutboxError{OutboxErrorCode::fileUnreadable, "read " + path_.string()});
    }
    auto plaintext = common::openAesGcm(key_, **sealed);
    // Only a too-short input gets its own message. Every other opening failure is reported as
    // failed authentication.
    if (!plaintext) {
        return Unexpected(OutboxError{OutboxErrorCode::fileUndecryptable,
                                      plaintext.error() == common::AesGcmOpenFailure::tooShort
                                          ? "file shorter than a nonce and a tag"
                                          : "authentication failed (another key, or an altered file)"});
    }
    return std::optional<std::string>(std::move(plaintext).value());
}

Expected<void, OutboxError> OutboxFile::write(std::string_view plaintext) const {
    const auto sealed = common::sealAesGcm(key_, plaintext);
    if (!sealed) {
        return Unexpected(OutboxError{OutboxErrorCode::fileWriteUnknown, "sealing failed"});
    }
    // Each write gets a fresh random temporary name, so a leftover temporary file from an earlier
    // write cannot collide with it.
    const auto temporaryName = std::string(kTemporaryPrefix) +
                               QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    auto written = platform::writePrivateFileAtomically(path_, *sealed, temporaryName);
    if (!written) {
        // Only a failure at the replace step maps to fileReplaceFailed. Failures at every earlier
        // step map to fileWriteUnknown.
        const auto code = written.error().step == platform::AtomicWriteError::Step::Replace
                              ? OutboxErrorCode::fileReplaceFailed
                              : OutboxErrorCode::fileWriteUnknown;
        return Unexpected(OutboxError{code, written.error().message + " (" + path_.string() + ")"});
    }
    return {};
}

}  // namespace vexilo::account
