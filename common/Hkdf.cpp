/// \file
/// HKDF-SHA256 through OpenSSL 3's EVP_KDF interface.
#include "common/Hkdf.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>
#include <stdexcept>

namespace vexilo::common {
namespace {

// One deleter type with an overload for each OpenSSL object, so each unique_ptr frees its object
// with the matching call.
struct KdfDeleter {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
    void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};

// The parameter points at the caller's bytes instead of copying them, so the views must stay alive
// until the derivation finishes, as they do within hkdfSha256.
OSSL_PARAM octets(const char* name, std::string_view bytes) {
    return OSSL_PARAM_construct_octet_string(name, const_cast<char*>(bytes.data()), bytes.size());
}

}  // namespace

std::string hkdfSha256(std::string_view keyMaterial, std::string_view salt, std::string_view info,
                       std::size_t length) {
    const std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
    // When the fetch fails, no context is made, and that case ends in the same exception as a
    // failed context creation.
    const std::unique_ptr<EVP_KDF_CTX, KdfDeleter> context(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!context) {
        throw std::runtime_error("HKDF unavailable");  // only on OpenSSL misconfiguration
    }
    // The name sits in a writable local array because the constructor takes a non-const char*. A
    // size of 0 makes OpenSSL take the length from the terminating zero.
    char digest[] = "SHA256";
    const OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        octets(OSSL_KDF_PARAM_KEY, keyMaterial),
        octets(OSSL_KDF_PARAM_SALT, salt),
        octets(OSSL_KDF_PARAM_INFO, info),
        OSSL_PARAM_construct_end(),
    };
    // The derivation fills exactly output.size() bytes in place. Each SHA-256 block yields 32
    // bytes, so a length of 32 takes one block and 33 takes two.
    std::string output(length, '\0');
    if (EVP_KDF_derive(context.get(), reinterpret_cast<unsigned char*>(output.data()), output.size(),
                       parameters) != 1) {
        throw std::runtime_error("HKDF derivation failed");  // a length over 255 × 32 or an OpenSSL fault
    }
    return output;
}

}  // namespace vexilo::common
