/// \file
/// Why an operation of the conversation outbox failed: opening the folder or the file, or writing the file.
#pragma once

#include <string>

namespace vexilo::account {

enum class OutboxErrorCode {
    /// The folder could not be created or its mode could not be set to 0700.
    folderUnavailable,
    /// The file exists but could not be read.
    fileUnreadable,
    /// The file is too short, was altered, or was sealed under another device key or account scope.
    fileUndecryptable,
    /// The decrypted file is not a dictionary of valid entries.
    fileUndecodable,
    /// The queue would exceed its entry or byte limit; nothing of the call was kept.
    fileWriteOutOfSpace,
    /// Sealing failed or the temporary file could not be written.
    fileWriteUnknown,
    /// The temporary file could not be renamed over the outbox file.
    fileReplaceFailed,
};

struct OutboxError {
    OutboxErrorCode code;
    /// What failed, in English, for logs (with the system's error text where there is one).
    std::string detail;
};

}  // namespace vexilo::account
