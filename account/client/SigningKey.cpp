/// \file
/// Ed25519 through OpenSSL's EVP interface.
#include "account/client/SigningKey.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace vexilo::account {
namespace {

// Deleters that let unique_ptr own OpenSSL objects, so a throw from require() part-way through
// still frees them.
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct KeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

/// OpenSSL fails these calls only when it is broken or out of memory, never for a well-formed key.
void require(bool succeeded, const char* what) {
    if (!succeeded) {
        throw std::runtime_error(what);
    }
}

}  // namespace

void SigningKey::Free::operator()(evp_pkey_st* key) const {
    EVP_PKEY_free(key);
}

// Throws std::runtime_error when OpenSSL returns no key, so a constructed SigningKey always holds
// one.
SigningKey::SigningKey(const RawSigningKey& raw)
    : key_(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size())) {
    require(key_ != nullptr, "Ed25519 key creation failed");
}

SigningKey SigningKey::generate() {
    const std::unique_ptr<EVP_PKEY_CTX, KeyContextFree> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    // The context only drives generation and is freed on return; the generated key is handed to
    // the private constructor, whose unique_ptr frees it from then on.
    require(context != nullptr && EVP_PKEY_keygen_init(context.get()) == 1, "Ed25519 key generation failed");
    EVP_PKEY* key = nullptr;
    require(EVP_PKEY_keygen(context.get(), &key) == 1, "Ed25519 key generation failed");
    return SigningKey(std::unique_ptr<evp_pkey_st, Free>(key));
}

RawSigningKey SigningKey::raw() const {
    RawSigningKey raw{};
    // length goes in as the buffer size and comes back as the bytes written; anything but exactly
    // 32 counts as failure.
    std::size_t length = raw.size();
    require(EVP_PKEY_get_raw_private_key(key_.get(), raw.data(), &length) == 1 && length == raw.size(),
            "Ed25519 private key export failed");
    return raw;
}

RawPublicKey SigningKey::publicKey() const {
    RawPublicKey raw{};
    std::size_t length = raw.size();
    require(EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &length) == 1 && length == raw.size(),
            "Ed25519 public key export failed");
    return raw;
}

Signature SigningKey::sign(std::string_view message) const {
    // Ed25519 is signed in one shot with no digest given, since the scheme hashes the message
    // itself; a fresh context per call lets sign() stay const.
    const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    require(context != nullptr, "Ed25519 signing failed");
    Signature signature{};
    std::size_t length = signature.size();
    require(EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) == 1 &&
                EVP_DigestSign(context.get(), signature.data(), &length,
                               reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1 &&
                length == signature.size(),
            "Ed25519 signing failed");
    return signature;
}

bool verifySignature(const RawPublicKey& key, std::string_view message, std::string_view signature) {
    // Checked before any OpenSSL work, so a wrong-length signature returns false without
    // allocating.
    if (signature.size() != Signature{}.size()) {
        return false;
    }
    const std::unique_ptr<EVP_PKEY, KeyFree> publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    require(context != nullptr, "Ed25519 verification failed");
    // A public key OpenSSL refuses yields false rather than an exception; only a failed context
    // allocation throws.
    return publicKey != nullptr &&
           EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) == 1 &&
           EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

}  // namespace vexilo::account
