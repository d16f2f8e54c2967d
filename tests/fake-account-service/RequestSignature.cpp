/// \file
/// Signature checks of the fake account service through OpenSSL.
#include "RequestSignature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QByteArray>
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "account/client/SigningKey.h"
#include "common/Digest.h"

namespace vexilo::testing {
namespace {

// Deleters for `std::unique_ptr`, so the key and the memory BIO are freed on every path, including
// the throw in `publicKeyPem`.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// Builds an OpenSSL Ed25519 key from the 32 raw bytes; the result holds null when OpenSSL refuses
// them, which the caller checks.
Key publicKey(const PublicKey& raw) {
    return Key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()));
}

}  // namespace

// Each of the first four fields is followed by a line feed and the body's SHA-256 hex digest comes
// last without one, e.g. "POST\n/v1/x\n123\nabc\n" followed by the digest.
std::string rebuildSignedText(std::string_view method, std::string_view path, std::string_view timestamp,
                              std::string_view nonce, std::string_view body) {
    std::string text;
    for (const std::string_view line : {method, path, timestamp, nonce}) {
        text.append(line).push_back('\n');
    }
    return text + common::sha256Hex(body);
}

bool verifySignature(const std::vector<PublicKey>& keys, std::string_view signedText,
                     std::string_view signatureBase64) {
    // With AbortOnBase64DecodingErrors any character outside the alphabet makes decoding fail, so
    // malformed input is rejected here rather than verified as garbage bytes.
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray(signatureBase64.data(), static_cast<qsizetype>(signatureBase64.size())),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return false;
    }
    const std::string_view signature(decoded.decoded.constData(),
                                     static_cast<std::size_t>(decoded.decoded.size()));
    // One verifying key is enough; an empty key list always yields false.
    return std::any_of(keys.begin(), keys.end(), [&](const PublicKey& key) {
        return account::verifySignature(key, signedText, signature);
    });
}

std::string publicKeyPem(const PublicKey& raw) {
    const Key key = publicKey(raw);
    // A memory BIO collects the PEM text; a failed key, BIO or write all throw the same error.
    const std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!key || !bio || PEM_write_bio_PUBKEY(bio.get(), key.get()) != 1) {
        throw std::runtime_error("PEM encoding failed");
    }
    char* data = nullptr;
    // BIO_get_mem_data points into the BIO's own buffer, so the text is copied into the string
    // before the BIO is freed at scope end.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace vexilo::testing
