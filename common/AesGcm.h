/// \file
/// AES-256-GCM in the combined form: the 12-byte nonce, the ciphertext and the 16-byte tag, one after
/// another, with no additional authenticated data.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vexilo/platform/Expected.h"

namespace vexilo::common {

inline constexpr std::size_t kAesGcmKeySize = 32;
inline constexpr std::size_t kAesGcmNonceSize = 12;
inline constexpr std::size_t kAesGcmTagSize = 16;

/// Seals `plaintext` under the 32-byte `key` with a fresh random nonce; nothing when OpenSSL fails.
std::optional<std::string> sealAesGcm(std::string_view key, std::string_view plaintext);

/// Seals with the given 12-byte nonce. A nonce must never be used twice with one key; tests and test vectors
/// only.
std::optional<std::string> sealAesGcm(std::string_view key, std::string_view nonce,
                                      std::string_view plaintext);

enum class AesGcmOpenFailure {
    /// Shorter than a nonce and a tag.
    tooShort,
    /// Another key, or any byte altered.
    authenticationFailed,
};

/// The plaintext of a combined box sealed under `key`.
Expected<std::string, AesGcmOpenFailure> openAesGcm(std::string_view key, std::string_view combined);

}  // namespace vexilo::common
