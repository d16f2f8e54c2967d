/*
 * Checks key derivation and authenticated encryption against fixed vectors, then by tampering.
 * fromHex turns the vectors' hex into raw bytes, and lowerHex turns results back for comparison.
 * Sealed output starts with the nonce and is followed by ciphertext and tag, which the size check
 * and the combined vectors depend on. Opening must reject every single-bit change, a wrong key,
 * and input shorter than nonce plus tag.
 */
#include <gtest/gtest.h>

#include "common/AesGcm.h"
#include "common/Digest.h"
#include "common/Hkdf.h"

using namespace vexilo::common;

namespace {

// Reads two hex digits per byte; a trailing odd digit is left out.
std::string fromHex(std::string_view hex) {
    std::string bytes;
    // Testing index + 1 < size keeps each substr call to a full pair.
    for (std::size_t index = 0; index + 1 < hex.size(); index += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(index, 2)), nullptr, 16)));
    }
    return bytes;
}

}  // namespace

TEST(Hkdf, MatchesRfc5869Vectors) {
    // Both cases share the same 22 bytes of key material.
    const auto keyMaterial = fromHex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
    EXPECT_EQ(lowerHex(hkdfSha256(keyMaterial, fromHex("000102030405060708090a0b0c"),
                                  fromHex("f0f1f2f3f4f5f6f7f8f9"), 42)),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    // The expected output differs from the first case, so salt and info must reach the derivation.
    EXPECT_EQ(lowerHex(hkdfSha256(keyMaterial, "", "", 42)),
              "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8")
        << "empty salt and info";
}

TEST(AesGcm, MatchesGcmSpecificationVectors) {
    struct Vector {
        std::string_view key, nonce, plaintext, combined;
    };
    // Each combined value is the nonce hex followed by the sealed bytes; the second vector shows
    // that an empty plaintext still gives 12 nonce bytes plus 16 more.
    const Vector vectors[] = {
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
         "00000000000000000000000000000000",
         "000000000000000000000000cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
         "000000000000000000000000530f8afbc74536b9a963b4f1c4cb738b"},
        {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16"
         "aedf5aa0de6"
         "57ba637b391aafd255",
         "cafebabefacedbaddecaf888522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590"
         "dbb3da7b08b"
         "1056828838c5f61e6393ba7a0abcc9f662898015adb094dac5d93471bdec1a502270e3cc6c"},
    };
    for (const auto& vector : vectors) {
        const auto key = fromHex(vector.key);
        // Passing the nonce explicitly makes the output fixed, which the comparison with the
        // vector needs.
        const auto sealed = sealAesGcm(key, fromHex(vector.nonce), fromHex(vector.plaintext));
        ASSERT_TRUE(sealed);
        EXPECT_EQ(lowerHex(*sealed), vector.combined);
        // openAesGcm takes no nonce, so it must read the nonce from the front of the sealed bytes.
        const auto opened = openAesGcm(key, *sealed);
        ASSERT_TRUE(opened);
        EXPECT_EQ(lowerHex(*opened), vector.plaintext);
    }
}

TEST(AesGcm, FreshNonceEverySealAndAnyChangeFailsToOpen) {
    const std::string key(kAesGcmKeySize, 'k');
    // The two-argument overload picks the nonce itself.
    const auto first = sealAesGcm(key, "message").value();
    const auto second = sealAesGcm(key, "message").value();
    // Seven is the byte length of "message", so nothing but nonce and tag is added.
    EXPECT_EQ(first.size(), kAesGcmNonceSize + 7 + kAesGcmTagSize);
    // Two seals of the same text must start with different nonces.
    EXPECT_NE(first.substr(0, kAesGcmNonceSize), second.substr(0, kAesGcmNonceSize));
    EXPECT_EQ(openAesGcm(key, first).value(), "message");

    // Flipping the low bit of each byte in turn covers nonce, ciphertext and tag; each variant
    // must fail as authenticationFailed and not with some other error.
    for (std::size_t index = 0; index < first.size(); ++index) {
        auto altered = first;
        altered[index] = static_cast<char>(altered[index] ^ 0x01);
        const auto opened = openAesGcm(key, altered);
        ASSERT_FALSE(opened) << "byte " << index;
        EXPECT_EQ(opened.error(), AesGcmOpenFailure::authenticationFailed);
    }
    // A key that differs only in letter case still fails authentication.
    EXPECT_EQ(openAesGcm(std::string(kAesGcmKeySize, 'K'), first).error(),
              AesGcmOpenFailure::authenticationFailed);
    // Input one byte shorter than nonce plus tag is reported as tooShort, which is distinct from a
    // failed authentication.
    EXPECT_EQ(openAesGcm(key, first.substr(0, kAesGcmNonceSize + kAesGcmTagSize - 1)).error(),
              AesGcmOpenFailure::tooShort);
}
