/// \file
/// AES-256-GCM through OpenSSL's EVP cipher interface.
#include "common/AesGcm.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cassert>
#include <climits>
#include <memory>

namespace vexilo::common {
namespace {

// Lets unique_ptr free the OpenSSL context on every return, including each early exit from the
// chains of checks below.
struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

const unsigned char* bytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}
unsigned char* bytesOf(std::string& text) {
    return reinterpret_cast<unsigned char*>(text.data());
}

/// EVP takes int lengths; feeds the input in slices that fit.
bool update(EVP_CIPHER_CTX* context, unsigned char* out, std::string_view in, bool encrypt) {
    // Keeps every slice length small enough for the int cast. For example, a 3 GiB input is fed in
    // four calls: three slices of 1073741823 bytes and a final slice of 3 bytes.
    constexpr std::size_t kSlice = INT_MAX / 2;
    while (!in.empty()) {
        const auto slice = in.substr(0, kSlice);
        int written = 0;
        const int ok =
            encrypt
                ? EVP_EncryptUpdate(context, out, &written, bytesOf(slice), static_cast<int>(slice.size()))
                : EVP_DecryptUpdate(context, out, &written, bytesOf(slice), static_cast<int>(slice.size()));
        if (ok != 1) {
            return false;
        }
        // GCM writes as many bytes as it reads, so advancing `out` by `written` keeps the output
        // pointer in step with the input.
        out += written;
        in.remove_prefix(slice.size());
    }
    return true;
}

}  // namespace

std::optional<std::string> sealAesGcm(std::string_view key, std::string_view plaintext) {
    std::string nonce(kAesGcmNonceSize, '\0');
    // Every seal draws a fresh 12-byte nonce from OpenSSL's random generator. If no random bytes
    // can be had, nothing is sealed.
    if (RAND_bytes(bytesOf(nonce), static_cast<int>(nonce.size())) != 1) {
        return std::nullopt;
    }
    return sealAesGcm(key, nonce, plaintext);
}

std::optional<std::string> sealAesGcm(std::string_view key, std::string_view nonce,
                                      std::string_view plaintext) {
    // Callers must pass a 32-byte key and a 12-byte nonce. The assert checks this only when NDEBUG
    // is unset.
    assert(key.size() == kAesGcmKeySize && nonce.size() == kAesGcmNonceSize &&
           "AES-256-GCM key or nonce size");
    const CipherContext context(EVP_CIPHER_CTX_new());
    // The output is laid out as nonce, ciphertext and tag. A 5-byte plaintext gives 12 + 5 + 16 =
    // 33 bytes, because GCM ciphertext is as long as the plaintext.
    std::string combined(kAesGcmNonceSize + plaintext.size() + kAesGcmTagSize, '\0');
    combined.replace(0, nonce.size(), nonce);
    unsigned char* ciphertext = bytesOf(combined) + kAesGcmNonceSize;
    int finalLength = 0;
    // In GCM the final step emits no bytes, so the tag is written at the same offset, right after
    // the ciphertext. Any failed step returns nothing.
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key), bytesOf(nonce)) != 1 ||
        !update(context.get(), ciphertext, plaintext, true) ||
        EVP_EncryptFinal_ex(context.get(), ciphertext + plaintext.size(), &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kAesGcmTagSize),
                            ciphertext + plaintext.size()) != 1) {
        return std::nullopt;
    }
    return combined;
}

Expected<std::string, AesGcmOpenFailure> openAesGcm(std::string_view key, std::string_view combined) {
    assert(key.size() == kAesGcmKeySize && "AES-256-GCM key size");
    // Anything under 28 bytes cannot hold a nonce and a tag. Exactly 28 bytes opens to an empty
    // plaintext when the tag matches.
    if (combined.size() < kAesGcmNonceSize + kAesGcmTagSize) {
        return Unexpected(AesGcmOpenFailure::tooShort);
    }
    const auto nonce = combined.substr(0, kAesGcmNonceSize);
    const auto ciphertext =
        combined.substr(kAesGcmNonceSize, combined.size() - kAesGcmNonceSize - kAesGcmTagSize);
    // The tag is copied into an owned string because the control call takes a non-const pointer.
    std::string tag(combined.substr(combined.size() - kAesGcmTagSize));
    std::string plaintext(ciphertext.size(), '\0');
    const CipherContext context(EVP_CIPHER_CTX_new());
    int finalLength = 0;
    // The expected tag must be set before DecryptFinal, which is where it is checked. Every
    // failure here, including a context that could not be created, is reported as
    // authenticationFailed, and the partial plaintext is dropped.
    if (!context ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key), bytesOf(nonce)) != 1 ||
        !update(context.get(), bytesOf(plaintext), ciphertext, false) ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kAesGcmTagSize),
                            tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), bytesOf(plaintext) + plaintext.size(), &finalLength) != 1) {
        return Unexpected(AesGcmOpenFailure::authenticationFailed);
    }
    return plaintext;
}

}  // namespace vexilo::common
