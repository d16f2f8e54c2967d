/// \file
/// SHA-256 through OpenSSL's one-shot EVP digest.
#include "common/Digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace vexilo::common {

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    // Hashes in a single call. A reported length other than 32 is treated as a failure, just like
    // a failed call.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size()) {
        throw std::runtime_error("SHA-256 failed");  // only on OpenSSL misconfiguration
    }
    return digest;
}

std::string lowerHex(std::string_view bytes) {
    // Each byte becomes two digits, high nibble first: 0xA7 gives "a7", so n bytes give 2n
    // characters.
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0f]);
    }
    return text;
}

std::string sha256Hex(std::string_view bytes) {
    const auto digest = sha256(bytes);
    // Views the 32 digest bytes as characters and hex-encodes them, giving 64 digits.
    return lowerHex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

}  // namespace vexilo::common
