/// \file
/// The service's side of request signing: the signed text rebuilt from what arrived, and Ed25519
/// verification against the public keys the test trusts (through the account library's Ed25519 check; the
/// signed text is rebuilt independently of the client's code).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexilo::testing {

using PublicKey = std::array<std::uint8_t, 32>;  // the same as account::RawPublicKey

/// Method, path, timestamp, nonce and body digest joined by line feeds.
std::string rebuildSignedText(std::string_view method, std::string_view path, std::string_view timestamp,
                              std::string_view nonce, std::string_view body);

/// True when `signatureBase64` is standard Base64 of a 64-byte signature that one of `keys` verifies over
/// `signedText`.
bool verifySignature(const std::vector<PublicKey>& keys, std::string_view signedText,
                     std::string_view signatureBase64);

/// The public key in PEM (SubjectPublicKeyInfo), as the openssl program reads it.
std::string publicKeyPem(const PublicKey& key);

}  // namespace vexilo::testing
