/// \file
/// The WAV parsers over built files of every rule's edge and over files written by sox, the writer's exact
/// header, and the identities of received audio.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TemporaryFolder.h"
#include "WaveBuilder.h"
#include "browser-host/VoiceWaves.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::browserhost {
namespace {

using testing::canonicalWave;
using testing::FormatFields;
using testing::le32;
using testing::sampleBytes;
using testing::WaveBuilder;

// The parsers' texts are compared exactly with `description()`. Every strict rejection in the
// table expects the one strict text, while the lenient rejections expect either the format text or
// the length text.
constexpr const char* kStrictFault = "语音必须是有效的 16 位 PCM WAV，最长 3 分钟。";
constexpr const char* kFormatFault = "WAV 语音格式无效，请转换为 16 位 PCM。";
constexpr const char* kTooLong = "单条语音最长支持 3 分钟，请分段识别。";
// The byte count of 180 seconds at the builder's default format: 16,000 Hz × 1 channel × 2 bytes ×
// 180 s = 5,760,000.
constexpr std::size_t kThreeMinutes = 5'760'000;

/// "" when accepted, else the error text.
std::string strictOutcome(const std::string& file, bool streaming = false) {
    // `streaming` defaults to false, so the table below runs the strict parser with stream headers
    // refused.
    const auto parsed = voicePcmWave(file, streaming);
    return parsed ? "" : parsed.error().description();
}
// The lenient check has no streaming switch, so each case gets exactly one lenient verdict.
std::string lenientOutcome(const std::string& file) {
    const auto checked = validateVoiceWave(file);
    return checked ? "" : checked.error().description();
}

// Each row holds the verdicts of both parsers, so a rule that only one parser enforces shows up as
// a mismatch tagged with the row's name.
struct WaveCase {
    const char* name;
    std::string file;
    const char* strict;   // "" accepted
    const char* lenient;  // "" accepted
};

std::vector<WaveCase> waveCases() {
    // Two ramp bytes make one whole 16-bit mono frame.
    const std::string second = sampleBytes(2);
    // A row with the strict fault and an empty lenient column marks a rule only the strict parser
    // enforces. In "two fmt", 5,760,000 bytes would be 360 s at the first fmt's 8,000 Hz, but the
    // second fmt's 16,000 Hz makes it exactly 180 s, so the lenient parser accepts it. In "RIFF
    // size off by one", the fmt chunk (24 bytes) and data chunk (12) give an exact size of 36 + 4
    // = 40, so 41 is one too many. In "half a stereo frame", 6 bytes over a 4-byte stereo block is
    // 1.5 frames.
    return {
        {"canonical 3 s", canonicalWave(96'000), "", ""},
        {"empty data", canonicalWave(0), kStrictFault, kFormatFault},
        {"odd LIST with pad", WaveBuilder().fmt().chunk("LIST", "abcde").data(sampleBytes(4)).file(), "", ""},
        {"data before fmt", WaveBuilder().data(sampleBytes(4)).fmt().file(), "", ""},
        {"fmt with extra bytes", WaveBuilder().fmt({.extraBytes = 2}).data(sampleBytes(4)).file(), "", ""},
        {"two fmt, the second's rate counts",
         WaveBuilder().fmt({.rate = 8'000}).fmt().data(sampleBytes(kThreeMinutes)).file(), kStrictFault, ""},
        {"seven stray bytes", WaveBuilder().fmt().data(sampleBytes(4)).trailing("1234567").file(),
         kStrictFault, ""},
        {"RIFF size off by one", WaveBuilder().fmt().data(sampleBytes(4)).file(41), kStrictFault, ""},
        {"44.1 kHz stereo", canonicalWave(8, 44'100, 2), "", ""},
        {"8-bit", WaveBuilder().fmt({.bits = 8}).data(sampleBytes(4)).file(), kStrictFault, kFormatFault},
        {"24-bit", WaveBuilder().fmt({.bits = 24}).data(sampleBytes(6)).file(), kStrictFault, kFormatFault},
        {"float", WaveBuilder().fmt({.audioFormat = 3, .bits = 32}).data(sampleBytes(8)).file(), kStrictFault,
         kFormatFault},
        {"extensible", WaveBuilder().fmt({.audioFormat = 0xFFFE}).data(sampleBytes(4)).file(), kStrictFault,
         kFormatFault},
        {"three channels", WaveBuilder().fmt({.channels = 3}).data(sampleBytes(6)).file(), kStrictFault,
         kFormatFault},
        {"7,999 Hz", canonicalWave(4, 7'999), kStrictFault, kFormatFault},
        {"8,000 Hz", canonicalWave(4, 8'000), "", ""},
        {"96,000 Hz", canonicalWave(4, 96'000), "", ""},
        {"96,001 Hz", canonicalWave(4, 96'001), kStrictFault, kFormatFault},
        {"byte rate off", WaveBuilder().fmt({.byteRate = 32'001}).data(sampleBytes(4)).file(), kStrictFault,
         kFormatFault},
        {"block align off", WaveBuilder().fmt({.blockAlign = 4}).data(sampleBytes(4)).file(), kStrictFault,
         kFormatFault},
        {"fmt of 14 bytes", WaveBuilder().chunk("fmt ", std::string(14, '\x01')).data(sampleBytes(4)).file(),
         kStrictFault, kFormatFault},
        {"no fmt", WaveBuilder().data(sampleBytes(40)).file(), kStrictFault, kFormatFault},
        {"exactly 180 s", canonicalWave(kThreeMinutes), "", ""},
        {"180 s and one frame", canonicalWave(kThreeMinutes + 2), kStrictFault, kTooLong},
        {"half a stereo frame", canonicalWave(6, 16'000, 2), kStrictFault, ""},
        {"final odd chunk without pad",
         WaveBuilder().fmt().data(sampleBytes(4)).chunk("LIST", "abc", false).file(), kStrictFault, ""},
        {"chunk size past the end", WaveBuilder().fmt().trailing("data" + le32(100) + sampleBytes(4)).file(),
         kStrictFault, kFormatFault},
        {"chunk size 0xFFFFFFFF",
         WaveBuilder().fmt().trailing("data" + le32(0xFFFFFFFF) + sampleBytes(40)).file(), kStrictFault,
         kFormatFault},
        {"non-ASCII chunk skipped", WaveBuilder().fmt().chunk("\xFF\xFE\x01\x80", "xy").data(second).file(),
         "", ""},
        {"43 bytes", canonicalWave(4).substr(0, 43), kStrictFault, kFormatFault},
        {"RIFX", "RIFX" + canonicalWave(4).substr(4), kStrictFault, kFormatFault},
        {"WAVE misspelt", canonicalWave(4).replace(8, 4, "WAVF"), kStrictFault, kFormatFault},
    };
}

// The row's name is streamed into each failure, so the message shows which rule broke.
TEST(WaveAudioTest, JudgesEachRuleInBothParsers) {
    for (const auto& [name, file, strict, lenient] : waveCases()) {
        EXPECT_EQ(strictOutcome(file), strict) << name;
        EXPECT_EQ(lenientOutcome(file), lenient) << name;
    }
}

// The samples come back as the exact bytes given, not a copy with a different length.
TEST(WaveAudioTest, ReturnsTheFormatAndEveryDataChunkInOrder) {
    const auto canonical = voicePcmWave(canonicalWave(96'000), false);
    ASSERT_TRUE(canonical);
    EXPECT_EQ(canonical->rate, 16'000);
    EXPECT_EQ(canonical->channels, 1);
    EXPECT_EQ(canonical->samples, sampleBytes(96'000));

    // The two data chunks are separated by a `fact` chunk and must come back joined in file order
    // as "abcdef", with the `fact` body excluded.
    const auto split =
        voicePcmWave(WaveBuilder().fmt().data("ab").chunk("fact", "1234").data("cdef").file(), false);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->samples, "abcdef");

    const auto stereo = voicePcmWave(canonicalWave(8, 44'100, 2), false);
    ASSERT_TRUE(stereo);
    EXPECT_EQ(stereo->rate, 44'100);
    EXPECT_EQ(stereo->channels, 2);
}

/// The fixed header a stream writer puts before it knows the sizes.
std::string streamingFile(std::size_t sampleCount) {
    // In the canonical 44-byte layout, offsets 4 and 40 hold the RIFF size and the data size. Both
    // are overwritten with the fixed values, while the samples from byte 44 onward are unchanged.
    std::string file = canonicalWave(sampleCount);
    file.replace(4, 4, "\xBF\xFF\xFF\x7F");
    file.replace(40, 4, "\x9B\xFF\xFF\x7F");
    return file;
}

TEST(WaveAudioTest, ReadsAStreamingHeaderOnlyWhenAllowed) {
    const std::string stream = streamingFile(1'000);
    // With streaming allowed, the samples are taken as everything after the 44-byte header,
    // whatever the size fields say.
    const auto parsed = voicePcmWave(stream, true);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->samples, stream.substr(44));
    EXPECT_EQ(stream.substr(4, 4), "\xBF\xFF\xFF\x7F") << "the caller's bytes stay as they were";

    EXPECT_EQ(strictOutcome(stream, false), kStrictFault);
    // One extra byte leaves 1,001 bytes after the header, which is not a whole number of 16-bit
    // samples.
    EXPECT_EQ(strictOutcome(streamingFile(1'000) + "x", true), kStrictFault) << "odd bytes after the header";
    EXPECT_EQ(strictOutcome(streamingFile(0), true), kStrictFault) << "no samples";
    // Without a streaming mode, the fixed data size in the header is read literally and runs past
    // the end of the file.
    EXPECT_EQ(lenientOutcome(stream), kFormatFault) << "the data size overruns the file";
}

TEST(WaveAudioTest, JudgesFilesWrittenBySox) {
    vexilo::testing::TemporaryFolder folder;
    struct SoxCase {
        const char* name;
        const char* options;
        bool accepted;
    };
    const std::vector<SoxCase> cases{
        {"8-bit", "-r 16000 -c 1 -b 8", false},
        {"24-bit", "-r 16000 -c 1 -b 24", false},
        {"float", "-r 16000 -c 1 -e floating-point -b 32", false},
        {"44.1 kHz stereo", "-r 44100 -c 2 -b 16", true},
        {"16 kHz mono", "-r 16000 -c 1 -b 16", true},
    };
    for (const auto& [name, options, accepted] : cases) {
        // The same path is reused each iteration, and sox overwrites it.
        const std::string path = folder.file("tone.wav");
        // Needs sox on the PATH: `-n` gives no input, and `synth` writes half a second of a 440 Hz
        // sine in the format chosen by `options`. The path is single-quoted for the shell.
        const std::string command = std::string("sox -n ") + options + " '" + path + "' synth 0.5 sine 440";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        // Unwraps both layers of the read result: the read's success and the presence of the file.
        const std::string file = platform::readWholeFile(path).value().value();
        // Both parsers must give the same verdict on each sox file.
        EXPECT_EQ(strictOutcome(file).empty(), accepted) << name;
        EXPECT_EQ(lenientOutcome(file).empty(), accepted) << name;
    }
}

TEST(WaveAudioTest, WritesTheCanonicalHeaderAroundTheSamples) {
    const std::string samples = sampleBytes(400'000);
    // Only 320,000 of the 400,000 bytes are passed, through a view, so the header sizes must
    // follow the view's length and not the buffer behind it. At 16 kHz mono 16-bit, that is 10 s.
    const std::string file = common::wave(std::string_view(samples).substr(0, 320'000), 16'000, 1);
    // 44 header bytes plus 320,000 samples; the RIFF size checked next is 320,044 − 8 = 320,036.
    ASSERT_EQ(file.size(), 320'044U);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(file.substr(4, 4), le32(320'036));
    EXPECT_EQ(file.substr(8, 12), std::string("WAVEfmt \x10\x00\x00\x00", 12));
    EXPECT_EQ(file.substr(20, 16),
              std::string("\x01\x00\x01\x00\x80\x3E\x00\x00\x00\x7D\x00\x00\x02\x00\x10\x00", 16));
    EXPECT_EQ(file.substr(36, 8), "data" + le32(320'000));
    EXPECT_EQ(file.substr(44), samples.substr(0, 320'000));

    // "abcd" is one 16-bit stereo frame, so the strict parser accepts what the writer produced at
    // 48 kHz.
    const auto reread = voicePcmWave(common::wave("abcd", 48'000, 2), false);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->rate, 48'000);
    EXPECT_EQ(reread->channels, 2);
}

TEST(WaveAudioTest, NamesReceivedAudioByMessageAndDigest) {
    const std::string audioKey = "audio:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    // 1,024 characters is the longest message id kept. The loop shows that 1,025 characters, an
    // empty string, a number and null each leave only the audio key.
    const std::string longest(1'024, 'm');
    EXPECT_EQ(voiceIdentity({{"messageId", longest}}, "abc"), (std::vector<std::string>{longest, audioKey}));
    for (const nlohmann::json& messageId : {nlohmann::json(std::string(1'025, 'm')), nlohmann::json(""),
                                            nlohmann::json(42), nlohmann::json()}) {
        EXPECT_EQ(voiceIdentity({{"messageId", messageId}}, "abc"), std::vector<std::string>{audioKey})
            << messageId.dump();
    }
    // Index 1 is the audio key, which depends only on the audio bytes and not on the message id.
    EXPECT_EQ(voiceIdentity({{"messageId", "a"}}, "abc")[1], voiceIdentity({{"messageId", "b"}}, "abc")[1]);
}

}  // namespace
}  // namespace vexilo::browserhost
