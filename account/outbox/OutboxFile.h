/// \file
/// The sealed file of a conversation outbox: its key, its folder, and whole-file reading and replacement.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "account/outbox/OutboxError.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::account {

class OutboxFile {
  public:
    static constexpr std::string_view kFileName = "conversation-outbox.aes";
    static constexpr std::string_view kTemporaryPrefix = ".outbox-";

    /// Derives the key from the device's private key and the account scope and makes `directory` (with its
    /// parents) a 0700 folder; writes no file.
    static Expected<OutboxFile, OutboxError> prepare(const std::filesystem::path& directory,
                                                     std::string_view privateKey,
                                                     std::string_view accountScope);

    const std::filesystem::path& path() const { return path_; }

    /// The decrypted contents, or nothing when there is no file. A file that cannot be opened is left as it
    /// is.
    Expected<std::optional<std::string>, OutboxError> read() const;

    /// Seals `plaintext` under a fresh nonce and replaces the file with it through a 0600 temporary sibling
    /// that is flushed before the rename; the folder is flushed after it.
    Expected<void, OutboxError> write(std::string_view plaintext) const;

  private:
    OutboxFile(std::filesystem::path path, std::string key) : path_(std::move(path)), key_(std::move(key)) {}

    std::filesystem::path path_;
    std::string key_;
};

}  // namespace vexilo::account
