/*
 * Covers the request-building functions on their own, without a network: the timeout chosen for a
 * path, the way a path is joined to the origin, and signRequest, which turns a method, path, body,
 * token and stamp into the URL, canonical body, signed text and ordered headers. The SigningKey
 * tests check the key against a published test vector and show that a signature verifies only for
 * the exact message, key and signature bytes. The fixed RequestStamp makes the timestamp and nonce
 * predictable, so the signed text can be compared whole.
 */
#include <gtest/gtest.h>

#include "RequestSignature.h"
#include "account/client/SignedRequest.h"
#include "common/Digest.h"

using namespace std::chrono_literals;
using vexilo::account::HttpMethod;
using vexilo::account::RequestStamp;
using vexilo::account::requestTimeout;
using vexilo::account::requestUrl;
using vexilo::account::SigningKey;
using vexilo::account::signRequest;
using vexilo::common::JsonObject;

// Paths are matched exactly as passed: a trailing slash or a missing leading slash falls back to
// the 10-second default, so "/v1/translate/" gets 10s while "/v1/translate" gets 85s.
TEST(SignedRequest, TimeoutFollowsThePathAsPassed) {
    const std::pair<const char*, std::chrono::seconds> table[] = {
        {"/v1/auth/password-reset/request", 25s},
        {"/v1/auth/password-reset/request/", 10s},
        {"/v1/translate", 85s},
        {"/v1/translate/", 10s},
        {"/v1/voice/clone", 85s},
        {"/v1/voice", 10s},
        {"/v1/auth/login", 10s},
        {"/v1/realtime/session", 25s},
        {"/v1/realtime/abc/end", 10s},
        {"/v1/realtime/abc/heartbeat", 10s},
        {"/v1/realtime/abc/ready", 25s},
        {"v1/realtime/x", 10s},
    };
    for (const auto& [path, timeout] : table) {
        EXPECT_EQ(requestTimeout(path), timeout) << path;
    }
}

// Leading and trailing slashes of the path are stripped and exactly one slash joins it to the
// origin, even when the origin ends in "/" or the path starts with "//".
TEST(SignedRequest, PathIsAppendedWithoutItsOuterSlashes) {
    const QUrl origin("http://127.0.0.1:8787");
    EXPECT_EQ(requestUrl(origin, "/v1/x/").toString(), "http://127.0.0.1:8787/v1/x");
    EXPECT_EQ(requestUrl(QUrl("https://api.example.com/"), "//v1/auth/login").toString(),
              "https://api.example.com/v1/auth/login");
    // A space and a "?" stay in the path and do not start a query.
    const QUrl odd = requestUrl(origin, "/v1/a b?c");
    EXPECT_EQ(odd.path(), "/v1/a b?c") << "characters stay part of the path";
    EXPECT_FALSE(odd.hasQuery());
}

TEST(SignedRequest, SignsTheFiveLinesAndSetsTheHeadersInOrder) {
    const SigningKey key = SigningKey::generate();
    // A fixed stamp makes the timestamp and nonce lines of the signed text known in advance.
    const RequestStamp stamp{.timestamp = 1'700'000'123, .nonce = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"};
    // Keys are out of order and the values hold non-ASCII text and slashes, so the canonical form
    // has to sort, keep UTF-8 and leave slashes unescaped.
    const JsonObject body{{"zeta", "/路径/"}, {"alpha", {{"b", 1}, {"a", true}}}};
    const auto request = signRequest(QUrl("https://api.example.com"), "/v1/auth/login/", body,
                                     HttpMethod::Post, key.raw(), std::string("token-1"), stamp);

    EXPECT_EQ(request.url.toString(), "https://api.example.com/v1/auth/login");
    ASSERT_TRUE(request.body);
    EXPECT_EQ(*request.body, R"({"alpha":{"a":true,"b":1},"zeta":"/路径/"})")
        << "sorted keys, no whitespace, UTF-8 and slashes unescaped";
    // The five lines are the method, the path without its trailing slash, the timestamp, the nonce
    // and the SHA-256 hex of the exact body bytes.
    EXPECT_EQ(request.signedText, "POST\n/v1/auth/login\n1700000123\n0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0\n" +
                                      vexilo::common::sha256Hex(*request.body));
    // Five headers appear, in this order; Authorization is last and is present only because a
    // token was given.
    ASSERT_EQ(request.headers.size(), 5u);
    const char* names[] = {"Content-Type", "X-VX-Timestamp", "X-VX-Nonce", "X-VX-Signature", "Authorization"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(request.headers[i].first, names[i]);
    }
    EXPECT_EQ(request.headers[0].second, "application/json");
    EXPECT_EQ(request.headers[1].second, "1700000123");
    // 88 characters is the base64 text of a 64-byte signature: 22 groups of 3 bytes, the last one
    // padded, each becoming 4 characters.
    EXPECT_EQ(request.headers[3].second.size(), 88u);
    EXPECT_EQ(request.headers[4].second, "Bearer token-1");
    EXPECT_TRUE(
        vexilo::testing::verifySignature({key.publicKey()}, request.signedText, request.headers[3].second));
    // The login path gets the default 10-second timeout.
    EXPECT_EQ(request.timeout, 10s);
}

TEST(SignedRequest, WithoutBodySignsTheEmptyInputAndSendsNoToken) {
    // Rebuilding the key from its raw bytes must still give a working key.
    const SigningKey key(SigningKey::generate().raw());
    const auto request = signRequest(QUrl("http://localhost:1"), "/v1/account/team", std::nullopt,
                                     HttpMethod::Delete, key.raw(), std::nullopt, RequestStamp{7, "N"});
    // With no body, nothing is sent and the last line of the signed text is the digest of empty
    // input; with no token, only 4 headers are set.
    EXPECT_FALSE(request.body);
    EXPECT_EQ(
        request.signedText,
        "DELETE\n/v1/account/team\n7\nN\ne3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(request.headers.size(), 4u);
}

TEST(SigningKey, MatchesTheRfc8032TestVector) {
    // RFC 8032, section 7.1, TEST 2.
    const vexilo::account::RawSigningKey seed{
        0x4c, 0xcd, 0x08, 0x9b, 0x28, 0xff, 0x96, 0xda, 0x9d, 0xb6, 0xc3, 0x46, 0xec, 0x11, 0x4e, 0x0f,
        0x5b, 0x8a, 0x31, 0x9f, 0x35, 0xab, 0xa6, 0x24, 0xda, 0x8c, 0xf6, 0xed, 0x4f, 0xb8, 0xa6, 0xfb};
    // Building from the seed must reproduce the vector's public key and signature, and raw() must
    // return the seed unchanged.
    const SigningKey key(seed);
    const auto hex = [](const auto& bytes) {
        return vexilo::common::lowerHex(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    };
    EXPECT_EQ(hex(key.publicKey()), "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    EXPECT_EQ(hex(key.sign("\x72")),
              "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
              "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    EXPECT_EQ(key.raw(), seed);
}

// Verification fails for a changed message, another key, one flipped bit, a signature cut to 63
// bytes, or one with an extra byte.
TEST(SigningKey, VerifiesOnlyTheExactMessageSignatureAndKey) {
    const SigningKey key = SigningKey::generate();
    const auto signature = key.sign("payload");
    const std::string bytes(reinterpret_cast<const char*>(signature.data()), signature.size());
    EXPECT_TRUE(vexilo::account::verifySignature(key.publicKey(), "payload", bytes));
    EXPECT_FALSE(vexilo::account::verifySignature(key.publicKey(), "payloaD", bytes));
    EXPECT_FALSE(vexilo::account::verifySignature(SigningKey::generate().publicKey(), "payload", bytes));
    std::string flipped = bytes;
    flipped[10] = static_cast<char>(flipped[10] ^ 1);
    EXPECT_FALSE(vexilo::account::verifySignature(key.publicKey(), "payload", flipped));
    EXPECT_FALSE(vexilo::account::verifySignature(key.publicKey(), "payload", bytes.substr(0, 63)));
    EXPECT_FALSE(vexilo::account::verifySignature(key.publicKey(), "payload", bytes + '\0'));
}
