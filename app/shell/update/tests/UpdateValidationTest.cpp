/*
 * Tests update validation. They decode a signed feed envelope (a base64 payload plus a signature)
 * into MacRelease records, refuse tampered or malformed feeds, type each release key strictly,
 * pick the newest suitable build, check a package's size and digest, limit URLs to the origin's
 * host and port, and parse build numbers strictly. A FeedSigner from the test support builds each
 * feed with its own key. Failures are told apart by the text of their error description.
 */
#include <gtest/gtest.h>

#include "UpdateTestSupport.h"
#include "app/shell/update/UpdateValidation.h"

using vexilo::shell::MacRelease;
using vexilo::shell::parseBuildNumber;
using vexilo::shell::UpdateError;
using vexilo::shell::UpdateFailure;
using vexilo::shell::UpdateValidation;
using vexilo::shell::testing::base64;
using vexilo::shell::testing::FeedSigner;
using vexilo::shell::testing::kDecodingText;
using vexilo::shell::testing::releaseJson;

namespace {

// Builds a valid release with version "v", setting only the fields that select filters on; the
// notes text lets a test tell apart two releases of the same build.
MacRelease release(std::int64_t build, const char* variant = "full", const char* architecture = "x86_64",
                   std::int64_t minimumOS = 12, const char* notes = "") {
    auto json = releaseJson("v", build);
    json["variant"] = variant;
    json["architecture"] = architecture;
    json["minimumOS"] = minimumOS;
    json["notes"] = notes;
    return MacRelease::fromJson(json).value();
}

}  // namespace

TEST(UpdateValidation, DecodesASignedFeedIntoItsReleases) {
    const FeedSigner signer;
    const auto releases = UpdateValidation::releases(
        signer.feed({releaseJson("2.0", 45), releaseJson("1.9", 40)}), signer.publicKey());
    ASSERT_TRUE(releases.hasValue()) << releases.error().errorDescription().toStdString();
    ASSERT_EQ(releases->size(), 2u);
    EXPECT_EQ(releases->at(0).version, "2.0");
    EXPECT_EQ(releases->at(0).build, 45);
    EXPECT_EQ(releases->at(0).url, QUrl("https://downloads.example/v.deb"));
    EXPECT_EQ(releases->at(1).notes, "fixes");
    // Comparing with a record parsed straight from the same JSON shows that every decoded field
    // survives the trip through the signed feed.
    EXPECT_EQ(releases->at(0), MacRelease::fromJson(releaseJson("2.0", 45)).value());
    EXPECT_FALSE(releases->at(0) == releases->at(1));
}

TEST(UpdateValidation, RefusesFeedsThatAreNotSignedAndWellFormed) {
    const FeedSigner signer;
    const std::string payload = nlohmann::json::array({releaseJson("2.0", 45)}).dump();
    std::string changed = payload;
    // Turns the first "2.0" into "3.0" in a copy; the signature below is made over the original
    // payload, so it no longer matches the changed bytes.
    changed[changed.find("2.0")] = '3';
    const auto signature = signer.key.sign(payload);
    const std::string signatureText =
        base64(std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size()));
    auto withoutNotes = releaseJson("2.0", 45);
    withoutNotes.erase("notes");
    auto upperCaseDigest = releaseJson("2.1", 46);
    // Sixty-four uppercase hex digits: the decoder is expected to refuse this record outright,
    // even though the other record in the same feed is valid.
    upperCaseDigest["sha256"] = std::string(64, 'A');
    const auto envelope = [&](const std::string& payloadText, const std::string& signatureBase64) {
        return nlohmann::json{{"payload", payloadText}, {"signature", signatureBase64}}.dump();
    };
    // Cuts the encoded payload at its first '='. The case only tests missing padding when the
    // encoding ends in '='; with none, find returns npos and substr keeps the whole text.
    const std::string unpadded = base64(payload).substr(0, base64(payload).find('='));

    struct Case {
        const char* name;
        std::string body;
        QString description;
    };
    // The three signature cases expect this description and every other case expects
    // kDecodingText, so a tampered feed is reported differently from a malformed one.
    const QString invalidSignature = UpdateError(UpdateError::Kind::invalidSignature).errorDescription();
    const Case cases[] = {
        {"a payload byte changed after signing", envelope(base64(changed), signatureText), invalidSignature},
        {"a signature of the wrong length", envelope(base64(payload), base64("short")), invalidSignature},
        {"another key's signature", FeedSigner().envelope(payload), invalidSignature},
        {"a record without notes", signer.feed({withoutNotes}), kDecodingText},
        {"a digest that could never match", signer.feed({releaseJson("2.0", 45), upperCaseDigest}),
         kDecodingText},
        {"not JSON", "<html>", kDecodingText},
        {"no signature key", nlohmann::json{{"payload", base64(payload)}}.dump(), kDecodingText},
        {"a signature that is not text",
         nlohmann::json{{"payload", base64(payload)}, {"signature", 5}}.dump(), kDecodingText},
        {"base64 with a line break", envelope(base64(payload) + "\n", signatureText), kDecodingText},
        {"base64 without padding", envelope(unpadded, signatureText), kDecodingText},
        {"a payload that is an object", signer.envelope("{}"), kDecodingText},
        {"invalid UTF-8 in the payload", signer.envelope("[\"\xff\"]"), kDecodingText},
        {"deep nesting", signer.envelope(std::string(10'000, '[') + std::string(10'000, ']')), kDecodingText},
    };
    // Every body must be refused with exactly its expected description; the case name is printed
    // when it is not.
    for (const auto& c : cases) {
        const auto releases = UpdateValidation::releases(c.body, signer.publicKey());
        ASSERT_FALSE(releases.hasValue()) << c.name;
        EXPECT_EQ(releases.error().errorDescription(), c.description) << c.name;
    }
}

// The feed holds no releases, so only the key can cause the failure. Each bad key yields an error
// with no UpdateError attached, unlike the signature and decoding failures above.
TEST(UpdateValidation, ABadKeyFailsBeforeTheSignatureIsLookedAt) {
    const FeedSigner signer;
    const std::string feed = signer.feed({});
    for (const QString& key : {QString(), QStringLiteral("not base64!"), QStringLiteral("AAAA")}) {
        const auto releases = UpdateValidation::releases(feed, key);
        ASSERT_FALSE(releases.hasValue());
        EXPECT_EQ(releases.error().updateError(), nullptr) << key.toStdString();
    }
}

// Each case replaces one key's value in a valid record. build takes the whole int64 range,
// negatives included, but not 2^63, doubles (not even 45.0) or strings. url must be absolute,
// non-empty and free of spaces, and plain http is accepted here. sha256 must be exactly 64
// lowercase hex digits.
TEST(MacRelease, TakesExactlyTheNineKeysWithTheirTypes) {
    struct Case {
        const char* key;
        nlohmann::json value;
        bool accepted;
    };
    const Case cases[] = {
        {"build", 9'223'372'036'854'775'807LL, true},
        {"build", -3, true},
        {"build", 9'223'372'036'854'775'808ULL, false},
        {"build", 1e300, false},
        {"build", 45.0, false},
        {"build", "45", false},
        {"size", nullptr, false},
        {"minimumOS", true, false},
        {"version", 2, false},
        {"url", "https://host/with space.deb", false},
        {"url", "/relative/path.deb", false},
        {"url", "", false},
        {"url", "http://plain.example/p.deb", true},
        {"sha256", std::string(64, 'f'), true},
        {"sha256", "ABC", false},
        {"sha256", std::string(64, 'F'), false},
        {"sha256", std::string(63, 'f'), false},
        {"sha256", std::string(65, 'f'), false},
        {"sha256", std::string(63, 'f') + "g", false},
        {"sha256", std::string(63, 'f') + " ", false},
    };
    for (const auto& c : cases) {
        auto json = releaseJson("2.0", 45);
        json[c.key] = c.value;
        EXPECT_EQ(MacRelease::fromJson(json).hasValue(), c.accepted) << c.key << " = " << c.value.dump();
    }
    // Removing any one of the nine keys refuses the record, so none of them is optional.
    for (const char* key :
         {"variant", "architecture", "version", "build", "minimumOS", "url", "sha256", "size", "notes"}) {
        auto json = releaseJson("2.0", 45);
        json.erase(key);
        EXPECT_FALSE(MacRelease::fromJson(json).hasValue()) << "without " << key;
    }
}

// Trace for current build 44 and OS 12: 46 is lite, 47 is arm64 and 48 needs OS 13, so all three
// drop out. The two 45s tie, and the earlier one ("first") wins.
TEST(UpdateValidation, SelectsTheFirstOfTheHighestSuitableBuilds) {
    const std::vector<MacRelease> releases = {
        release(45, "full", "x86_64", 12, "first"),
        release(46, "lite"),
        release(47, "full", "arm64"),
        release(48, "full", "x86_64", 13),
        release(45, "full", "x86_64", 12, "second"),
        release(44),
    };
    const auto selected = UpdateValidation::select(releases, "full", "x86_64", 44, 12);
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(selected->notes, "first");
    EXPECT_EQ(UpdateValidation::select(releases, "full", "x86_64", 45, 12), std::nullopt)
        << "an equal build is not newer";
    // With OS 13, build 48 qualifies and beats both 45s.
    EXPECT_EQ(UpdateValidation::select(releases, "full", "x86_64", 44, 13)->build, 48);
    EXPECT_EQ(UpdateValidation::select(releases, "lite", "x86_64", 0, 12)->build, 46);
    // Variant matching is case-sensitive, so "Full" matches nothing.
    EXPECT_EQ(UpdateValidation::select(releases, "Full", "x86_64", 0, 12), std::nullopt);
    EXPECT_EQ(UpdateValidation::select({}, "full", "x86_64", 0, 12), std::nullopt);
}

// The size 7 is the length of "package". "packagE" keeps the size but changes the digest, and
// "package!" is 8 bytes.
TEST(UpdateValidation, VerifiesSizeAndLowerCaseDigest) {
    auto json = releaseJson("2.0", 45);
    json["sha256"] = vexilo::common::sha256Hex("package");
    json["size"] = 7;
    const auto good = MacRelease::fromJson(json).value();
    EXPECT_TRUE(UpdateValidation::verify("package", good).hasValue());
    EXPECT_FALSE(UpdateValidation::verify("packagE", good).hasValue());
    EXPECT_FALSE(UpdateValidation::verify("package!", good).hasValue());
    auto upper = good;
    // An uppercased stored digest fails with invalidPackage even for the right bytes, because the
    // comparison is against the lowercase hex digest.
    upper.sha256 = upper.sha256.toUpper();
    const auto refused = UpdateValidation::verify("package", upper);
    ASSERT_FALSE(refused.hasValue());
    EXPECT_EQ(refused.error().kind(), UpdateError::Kind::invalidPackage);
}

// An explicit :443 is refused although it is https's default port, so ports are compared as
// written in the URL. Any user name or password is refused, while a query is allowed.
TEST(UpdateValidation, AllowsOnlyHttpsOnTheOriginsHostAndPort) {
    const QUrl origin("https://updates.example");
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://updates.example/updates/linux/latest.json?x=1", true},
        {"https://updates.example:443/updates/linux/latest.json", false},
        {"https://other.example/updates/linux/latest.json", false},
        {"http://updates.example/updates/linux/latest.json", false},
        {"https://user@updates.example/", false},
        {"https://:secret@updates.example/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpdateValidation::allowed(QUrl(c.url), origin), c.allowed) << c.url;
    }
    // Only the host and port come from the origin; the candidate URL itself must still be https.
    EXPECT_TRUE(UpdateValidation::allowed(QUrl("https://h:8443/a"), QUrl("http://h:8443/base")))
        << "the origin's scheme and path are not compared";
}

// One optional sign followed by decimal digits within int64 is accepted. Any other text, including
// whitespace, hex or overflow, gives 0, so 0 is also the failure result.
TEST(UpdateValidation, ParsesBuildNumbersStrictly) {
    const std::pair<const char*, std::int64_t> cases[] = {
        {"45", 45},
        {"+45", 45},
        {"-2", -2},
        {"1.2", 0},
        {"", 0},
        {" 45", 0},
        {"45 ", 0},
        {"+-4", 0},
        {"9223372036854775807", 9'223'372'036'854'775'807LL},
        {"9223372036854775808", 0},
        {"0x10", 0},
    };
    for (const auto& [text, number] : cases) {
        EXPECT_EQ(parseBuildNumber(text), number) << '"' << text << '"';
    }
}
