// The channel's standalone pieces: the level measure, the bounded send queue, the provider's URL and the
// message helpers (strict base-64, text types, malformed messages).
#include <gtest/gtest.h>

#include <QByteArray>
#include <cstdint>
#include <vector>

#include "app/session/AudioLevel.h"
#include "app/session/AudioSendQueue.h"
#include "app/session/ProviderEndpoint.h"
#include "app/session/ProviderMessages.h"

namespace vexilo::session {
namespace {

// Packs each 16-bit sample little-endian through its unsigned bit pattern, low byte first. For
// example, -32768 becomes 0x8000 and so the bytes 00 80, while 3 becomes 03 00.
QByteArray samples(const std::vector<std::int16_t>& values) {
    QByteArray bytes;
    for (const std::int16_t value : values) {
        const auto word = static_cast<std::uint16_t>(value);
        bytes.append(static_cast<char>(word & 0xff));
        bytes.append(static_cast<char>(word >> 8));
    }
    return bytes;
}

TEST(AudioLevel, MeasuresPeakAndRmsOverWholeSamples) {
    struct Case {
        QByteArray pcm;
        int peak;
        double rms;
    };
    // Peak is the largest magnitude, so -32768 gives 32768, which fits in int but not in int16.
    // The rms is the root of the mean square, so {3, -4} gives sqrt((9 + 16) / 2) = sqrt(12.5).
    // Only whole two-byte samples count, so a lone byte measures as silence and a trailing odd
    // byte changes nothing.
    const std::vector<Case> cases = {
        {QByteArray(), 0, 0},
        {QByteArray(1, '\x7f'), 0, 0},  // one byte is not a sample
        {samples({-32768}), 32768, 32768},
        {samples({3, -4}), 4, std::sqrt(12.5)},
        {samples({100, -100}) + QByteArray(1, '\x7f'), 100, 100},  // the odd byte is left out
    };
    for (const auto& [pcm, peak, rms] : cases) {
        const AudioLevel level = AudioLevel::of(pcm);
        EXPECT_EQ(level.peak, peak) << pcm.toHex().toStdString();
        EXPECT_DOUBLE_EQ(level.rms, rms) << pcm.toHex().toStdString();
    }
}

// Twenty-two chunks of 3200 bytes exceed the 64,000-byte bound by two chunks. The two oldest,
// filled with 0 and 1, are dropped from the front, and the other twenty come out oldest first.
TEST(AudioSendQueue, KeepsTheNewestTwoSecondsInOrder) {
    AudioSendQueue queue;
    for (int i = 0; i < 22; ++i) {
        queue.push(QByteArray(3200, static_cast<char>(i)));
    }
    EXPECT_EQ(queue.chunks(), 20U);
    EXPECT_EQ(queue.bytes(), 64'000);
    for (int i = 2; i < 22; ++i) {
        const auto chunk = queue.takeOldest();
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->at(0), static_cast<char>(i));
        EXPECT_EQ(chunk->size(), 3200);
    }
    // Once drained, takeOldest gives an empty optional and the byte count is back to zero.
    EXPECT_FALSE(queue.takeOldest());
    EXPECT_EQ(queue.bytes(), 0);
}

// fits is static and its bound is inclusive. Pushing a chunk of the whole capacity evicts the
// earlier 100-byte chunk, leaving exactly one.
TEST(AudioSendQueue, AWholeCapacityChunkReplacesEverythingAndLargerOnesDoNotFit) {
    AudioSendQueue queue;
    queue.push(QByteArray(100, 'a'));
    EXPECT_TRUE(AudioSendQueue::fits(64'000));
    EXPECT_FALSE(AudioSendQueue::fits(64'001));
    queue.push(QByteArray(64'000, 'b'));
    EXPECT_EQ(queue.chunks(), 1U);
    EXPECT_EQ(queue.bytes(), 64'000);
    queue.clear();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.bytes(), 0);
}

// The workspace becomes the first host label, lowercased as URL hosts are, and the region becomes
// the second; the model goes into the one model query item.
TEST(ProviderEndpoint, BuildsTheProvidersWorkspaceUrlWithTheModelAsOneQueryValue) {
    const auto url = ProviderEndpoint::provider().url("ws-Ab1", "ap-southeast-1", "qwen3-livetranslate");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toString().toStdString(),
              "wss://ws-ab1.ap-southeast-1.maas.aliyuncs.com/api-ws/v1/realtime?model=qwen3-livetranslate");

    // Reserved characters in the model are percent-encoded. So '&' adds no second item, '=' splits
    // nothing and '#' starts no fragment, while space and '+' stay distinct as %20 and %2B.
    const auto hostile = ProviderEndpoint::provider().url("ws-1", "cn-beijing", "a&b=c#d +");
    ASSERT_TRUE(hostile);
    EXPECT_EQ(hostile->query(QUrl::FullyEncoded).toStdString(), "model=a%26b%3Dc%23d%20%2B");
    EXPECT_FALSE(hostile->hasFragment());
}

// Only the scheme, host and port come from the given URL; the path and the model query are built
// as they are for the provider.
TEST(ProviderEndpoint, LoopbackReplacesSchemeHostAndPortOnly) {
    const auto url =
        ProviderEndpoint::loopback(QUrl("wss://127.0.0.1:4433"), {}).url("ws-1", "cn-beijing", "m");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toString().toStdString(), "wss://127.0.0.1:4433/api-ws/v1/realtime?model=m");
}

TEST(ProviderMessages, DecodesOnlyStrictPaddedCanonicalBase64) {
    struct Case {
        const char* text;
        std::optional<QByteArray> decoded;
    };
    // Only canonical, padded, standard-alphabet input decodes, and the empty text decodes to an
    // empty array rather than failing. With padding, the last data character must leave its unused
    // low bits zero, which rejects the two spare-bits cases that a lenient decoder would accept.
    const std::vector<Case> cases = {
        {"", QByteArray()},          {"QUJD", QByteArray("ABC")}, {"QUI=", QByteArray("AB")},
        {"QQ==", QByteArray("A")},   {"QUI", std::nullopt},  // no padding
        {"QU=I", std::nullopt},                              // padding inside
        {"QUJ-", std::nullopt},                              // URL alphabet
        {"QUJD\n", std::nullopt},                            // line break
        {"QUI==", std::nullopt},                             // too much padding
        {"QUJ=", std::nullopt},                              // spare bits set: not canonical
        {"QR==", std::nullopt},                              // spare bits set: not canonical
        {"QUJD QUJD", std::nullopt},                         // space
    };
    for (const auto& [text, decoded] : cases) {
        EXPECT_EQ(ProviderMessages::decodeBase64(QByteArrayView(text)), decoded) << text;
    }
}

TEST(ProviderMessages, TellsTextTypesApart) {
    // The four streaming text deltas count as text; a done message, an audio delta and the empty
    // type do not.
    EXPECT_TRUE(ProviderMessages::isText("conversation.item.input_audio_transcription.delta"));
    EXPECT_TRUE(ProviderMessages::isText("transcription.delta"));
    EXPECT_TRUE(ProviderMessages::isText("response.text.delta"));
    EXPECT_TRUE(ProviderMessages::isText("response.audio_transcript.delta"));
    EXPECT_FALSE(ProviderMessages::isText("response.text.done"));
    EXPECT_FALSE(ProviderMessages::isText("response.audio.delta"));
    EXPECT_FALSE(ProviderMessages::isText(""));
}

TEST(ProviderMessages, ReadsOnlyJsonObjectsWithinTheLimit) {
    // Valid JSON that is not an object gets the fixed format-error description, while a parse
    // failure carries the parser's own message, which contains "parse error".
    EXPECT_TRUE(ProviderMessages::read(QByteArrayView(R"({"type":"x"})")));
    for (const char* malformed : {"[1,2]", "\"text\"", "3"}) {
        const auto read = ProviderMessages::read(QByteArrayView(malformed));
        ASSERT_FALSE(read) << malformed;
        EXPECT_EQ(read.error().description(), "模型响应格式错误");
    }
    const auto notJson = ProviderMessages::read(QByteArrayView("{not json"));
    ASSERT_FALSE(notJson);
    EXPECT_NE(notJson.error().description().find("parse error"), std::string::npos);

    // A well-formed object one byte past kMaximumBytes is refused with the same description as
    // non-objects, so the size limit applies even to text that would parse.
    QByteArray huge(ProviderMessages::kMaximumBytes + 1, ' ');
    huge[0] = '{';
    huge[huge.size() - 1] = '}';
    EXPECT_EQ(ProviderMessages::read(huge).error().description(), "模型响应格式错误");
    // A non-string type reads as the empty string. audioDelta decodes its delta with the strict
    // decoder, so an unpadded delta yields no audio.
    EXPECT_EQ(ProviderMessages::type({{"type", 3}}), "");
    EXPECT_EQ(ProviderMessages::audioDelta({{"type", "response.audio.delta"}, {"delta", "QUI="}}),
              QByteArray("AB"));
    EXPECT_FALSE(ProviderMessages::audioDelta({{"type", "response.audio.delta"}, {"delta", "QUI"}}));
}

}  // namespace
}  // namespace vexilo::session
