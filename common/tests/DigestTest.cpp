/*
 * Checks sha256Hex against fixed digests as lowercase hex. The third case passes a three-byte
 * view, so the view's length must decide how many bytes get hashed.
 */
#include <gtest/gtest.h>

#include "common/Digest.h"

using vexilo::common::sha256Hex;

TEST(Digest, Sha256HexMatchesKnownVectors) {
    // Even empty input must yield the full 64-character digest.
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // printf 'a\0b' | sha256sum
    EXPECT_EQ(sha256Hex(std::string_view("a\0b", 3)),
              "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138")
        << "embedded NUL bytes are hashed, not taken as the end";
}
