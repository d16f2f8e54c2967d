/// \file
/// The Ed25519 signing key of a device identity (the service's "Curve25519 signing" key), kept as its
/// 32-byte raw private form, and the check of a signature against a raw public key.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

struct evp_pkey_st;

namespace vexilo::account {

/// The 32-byte raw private key, as stored with the device identity.
using RawSigningKey = std::array<std::uint8_t, 32>;
/// The 32-byte raw public key, as the service registers it.
using RawPublicKey = std::array<std::uint8_t, 32>;
/// A 64-byte Ed25519 signature.
using Signature = std::array<std::uint8_t, 64>;

class SigningKey {
  public:
    /// Any 32 bytes form a valid Ed25519 private key.
    explicit SigningKey(const RawSigningKey& raw);
    /// A new key from the system's random source.
    static SigningKey generate();

    RawSigningKey raw() const;
    RawPublicKey publicKey() const;
    Signature sign(std::string_view message) const;

  private:
    struct Free {
        void operator()(evp_pkey_st* key) const;
    };
    explicit SigningKey(std::unique_ptr<evp_pkey_st, Free> key) : key_(std::move(key)) {}
    std::unique_ptr<evp_pkey_st, Free> key_;
};

/// True when `signature` is an Ed25519 signature of `message` by the private half of `key`. A signature of
/// any length other than 64 bytes never verifies.
bool verifySignature(const RawPublicKey& key, std::string_view message, std::string_view signature);

}  // namespace vexilo::account
