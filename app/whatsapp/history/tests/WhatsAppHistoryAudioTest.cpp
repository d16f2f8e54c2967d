#include <gtest/gtest.h>

#include <QString>
#include <QUuid>

#include "TemporaryFolder.h"
#include "VoiceFixtures.h"
#include "app/whatsapp/history/WhatsAppHistoryAudio.h"
#include "app/whatsapp/voice/VoiceWAV.h"

using namespace vexilo::whatsapp;
using namespace vexilo::whatsapp::testing;
using vexilo::testing::modeOf;
using vexilo::testing::newUuid;
using vexilo::testing::setModified;
using vexilo::testing::TemporaryFolder;

namespace {

using Prepared = vexilo::Expected<std::shared_ptr<WhatsAppPreparedAudio>, OverlayRequestError>;

const std::string kSizeText = "语音文件为空或超过 32 MB。";
const std::string kShapeText = "收到的语音目前支持 20 分钟以内、单声道或双声道音频。";

/// Fixtures in one folder, job folders below "IncomingVoice" beside them.
struct AudioWorld {
    std::filesystem::path file(const std::string& name) const { return folder.path() / name; }
    std::filesystem::path base() const { return folder.path() / "IncomingVoice"; }

    WhatsAppHistoryAudio::SegmentWritten onWritten;
    OverlayHostRequest cancellation;
    Prepared prepare(const std::filesystem::path& audio) {
        return WhatsAppHistoryAudio::prepare(audio, cancellation, base(),
                                             vexilo::platform::SystemClock::shared(), onWritten);
    }
    /// The entries of the base folder; none once a failed preparation is over.
    std::size_t entries() const {
        std::error_code ignored;
        std::size_t count = 0;
        for (std::filesystem::directory_iterator entry(base(), ignored), end; entry != end; ++entry) {
            ++count;
        }
        return count;
    }

    TemporaryFolder folder;
};

std::string failureText(const Prepared& result) {
    if (result) {
        return "prepared";
    }
    return result.error().failure() != nullptr ? result.error().failure()->message
           : result.error().isCancellation()   ? "cancelled"
                                               : "system: " + result.error().description();
}

std::vector<std::int64_t> framesOf(const WhatsAppPreparedAudio& prepared) {
    std::vector<std::int64_t> frames;
    for (const auto& segment : prepared.files()) {
        frames.push_back(segmentFrames(segment));
    }
    return frames;
}

}  // namespace

TEST(WhatsAppHistoryAudio, SizeRateChannelAndDurationLimits) {
    AudioWorld world;
    // 32 MiB exactly: 96 kHz stereo, 44 header bytes and 8,388,597 frames.
    const auto largest = toneWAV(world.file("largest.wav"), 96'000, 2, 8'388'597);
    ASSERT_EQ(std::filesystem::file_size(largest), 33'554'432U);
    std::filesystem::copy_file(largest, world.file("larger.wav"));
    std::ofstream(world.file("larger.wav"), std::ios::app) << 'x';
    std::ofstream(world.file("empty.wav")).flush();
    std::ofstream(world.file("silent.wav"), std::ios::binary) << voiceWAV("");
    std::ofstream(world.file("rateless.wav"), std::ios::binary) << voiceWAV(std::string(3200, '\0'), 0);
    struct Case {
        std::filesystem::path file;
        std::string expected;
    };
    const Case cases[] = {
        {world.file("empty.wav"), kSizeText},
        {world.file("larger.wav"), kSizeText},
        {largest, "prepared"},
        {toneWAV(world.file("8000.wav"), 8'000, 1, 8'000), "prepared"},
        {toneWAV(world.file("96000.wav"), 96'000, 1, 96'000), "prepared"},
        {toneWAV(world.file("7999.wav"), 7'999, 1, 7'999), kShapeText},
        {toneWAV(world.file("96001.wav"), 96'001, 1, 96'001), kShapeText},
        {toneWAV(world.file("three.wav"), 8'000, 3, 8'000), kShapeText},
        {toneWAV(world.file("1200.wav"), 8'000, 1, 9'600'000), "prepared"},
        {toneWAV(world.file("1200-and-a-frame.wav"), 8'000, 1, 9'600'001), kShapeText},
        {world.file("silent.wav"), kShapeText},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(failureText(world.prepare(entry.file)), entry.expected) << entry.file.filename();
        EXPECT_EQ(world.entries(), 0U)
            << entry.file.filename() << ": released or failed, no job folder stays";
    }
    // A rate of 0 is refused by the decoder or the shape check; either way nothing stays.
    EXPECT_FALSE(world.prepare(world.file("rateless.wav")));
    EXPECT_EQ(world.entries(), 0U);
}

TEST(WhatsAppHistoryAudio, SegmentsHoldAtMostNinetySecondsEach) {
    AudioWorld world;
    struct Case {
        std::int64_t sourceFrames;
        std::vector<std::int64_t> segmentFrames;
    };
    const Case cases[] = {
        {4'320'000, {1'440'000}},                      // 90 s at 48 kHz
        {4'344'000, {1'440'000, 8'000}},               // 90.5 s
        {9'600'000, {1'440'000, 1'440'000, 320'000}},  // 200 s
    };
    for (const auto& entry : cases) {
        const auto source = toneWAV(world.file("source.wav"), 48'000, 1, entry.sourceFrames);
        const auto prepared = world.prepare(source);
        ASSERT_TRUE(prepared) << failureText(prepared);
        EXPECT_EQ(framesOf(**prepared), entry.segmentFrames);
        for (std::size_t index = 0; index < (*prepared)->files().size(); ++index) {
            EXPECT_EQ((*prepared)->files()[index],
                      (*prepared)->directory() / ("segment-" + std::to_string(index) + ".wav"));
        }
    }
}

TEST(WhatsAppHistoryAudio, SegmentsAreSixteenKilohertzMonoWAVFromMonoAndStereoSources) {
    AudioWorld world;
    const std::filesystem::path sources[] = {toneWAV(world.file("mono.wav"), 16'000, 1, 160'000),
                                             toneWAV(world.file("stereo.wav"), 44'100, 2, 441'000)};
    for (const auto& source : sources) {
        const auto prepared = world.prepare(source);
        ASSERT_TRUE(prepared) << failureText(prepared);
        ASSERT_EQ((*prepared)->files().size(), 1U);
        const auto bytes = fileBytes((*prepared)->files()[0]);
        ASSERT_GT(bytes.size(), 44U);
        const auto samples = bytes.substr(44);
        EXPECT_EQ(bytes.substr(0, 44), voiceWAVHeader(samples.size(), 16'000)) << source.filename();
        EXPECT_EQ(samples.size(), 2U * 160'000) << source.filename() << ": 10 s, two bytes a 16 kHz frame";
        EXPECT_NE(samples.find_first_not_of('\0'), std::string::npos) << "the tone came through";
    }
}

TEST(WhatsAppHistoryAudio, EveryKindWhatsAppKeepsDecodesToItsLength) {
    AudioWorld world;
    const auto source = toneWAV(world.file("source.wav"), 48'000, 1, 960'000);  // 20 s
    const std::filesystem::path notes[] = {
        opusNote(source, world.file("note.opus")),
        encoded(source, world.file("note.ogg"), {"-c:a", "libvorbis"}),
        encoded(source, world.file("note.m4a"), {"-c:a", "aac"}),
        encoded(source, world.file("note.mp3"), {"-c:a", "libmp3lame"}),
        encoded(source, world.file("note.aac"), {"-c:a", "aac", "-f", "adts"}),
        encoded(source, world.file("note.caf"), {"-c:a", "pcm_s16le"}),
    };
    for (const auto& note : notes) {
        const auto prepared = world.prepare(note);
        ASSERT_TRUE(prepared) << note.filename() << ": " << failureText(prepared);
        std::int64_t frames = 0;
        for (const auto count : framesOf(**prepared)) {
            frames += count;
        }
        EXPECT_NEAR(static_cast<double>(frames), 320'000.0, 800.0)
            << note.filename() << ": within 50 ms of 20 s";
    }
}

TEST(WhatsAppHistoryAudio, ATwentyMinuteOpusNotePasses) {
    AudioWorld world;
    const auto note =
        opusNote(toneWAV(world.file("source.wav"), 48'000, 1, 57'600'000), world.file("note.opus"));
    std::filesystem::remove(world.file("source.wav"));
    const auto prepared = world.prepare(note);
    ASSERT_TRUE(prepared) << failureText(prepared);
    const auto frames = framesOf(**prepared);
    ASSERT_EQ(frames.size(), 14U);
    std::int64_t total = 0;
    for (const auto count : frames) {
        total += count;
    }
    EXPECT_EQ(total, 19'200'000) << "the pre-skip is not counted";
}

TEST(WhatsAppHistoryAudio, ACancelledPreparationLeavesNothing) {
    AudioWorld world;
    const auto source = toneWAV(world.file("source.wav"), 48'000, 1, 9'600'000);
    std::vector<std::filesystem::path> written;
    world.onWritten = [&](const std::filesystem::path& segment) {
        written.push_back(segment);
        world.cancellation.cancel();
    };
    const auto prepared = world.prepare(source);
    ASSERT_FALSE(prepared);
    EXPECT_TRUE(prepared.error().isCancellation());
    EXPECT_EQ(prepared.error().failure(), nullptr);
    ASSERT_EQ(written.size(), 1U);
    EXPECT_FALSE(std::filesystem::exists(written[0].parent_path())) << "the job folder, segment 0 included";
    EXPECT_EQ(world.entries(), 0U);

    // Cancelled before it began: no segment at all.
    world.onWritten = {};
    EXPECT_EQ(failureText(world.prepare(source)), "cancelled");
    EXPECT_EQ(world.entries(), 0U);
}

TEST(WhatsAppHistoryAudio, OldJobFoldersArePrunedAmongTheFirstThirtyEntries) {
    AudioWorld world;
    const auto note = toneWAV(world.file("note.wav"), 16'000, 1, 16'000);
    const auto now = std::chrono::system_clock::now();
    const auto target = world.file("target");
    std::filesystem::create_directories(target);
    std::filesystem::create_directories(world.base());
    struct Entry {
        std::string name;
        bool link;
        std::chrono::system_clock::time_point modified;
        bool kept;
    };
    const Entry entries[] = {
        {newUuid(), false, now - std::chrono::hours(25), false},
        {newUuid(), false, now - std::chrono::hours(23), true},
        {"not-a-uuid", false, now - std::chrono::hours(25), true},
        {newUuid(), true, now - std::chrono::hours(25), true},
    };
    for (const auto& entry : entries) {
        const auto path = world.base() / entry.name;
        if (entry.link) {
            std::filesystem::create_directory_symlink(target, path);
        } else {
            std::filesystem::create_directory(path);
            std::ofstream(path / "segment-0.wav") << "RIFF";
        }
        setModified(path, entry.modified);
    }
    ASSERT_TRUE(world.prepare(note));
    for (const auto& entry : entries) {
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(world.base() / entry.name)),
                  entry.kept)
            << entry.name;
    }
    EXPECT_TRUE(std::filesystem::exists(target / "."));

    // 31 old job folders: one call looks at 30 of them.
    std::filesystem::remove_all(world.base());
    std::filesystem::create_directories(world.base());
    for (int index = 0; index < 31; ++index) {
        const auto path = world.base() / newUuid();
        std::filesystem::create_directory(path);
        setModified(path, now - std::chrono::hours(25));
    }
    ASSERT_TRUE(world.prepare(note));
    EXPECT_EQ(world.entries(), 1U);
}

TEST(WhatsAppHistoryAudio, FoldersAndSegmentsAreOwnerOnlyUntilCleanedUpOrReleased) {
    AudioWorld world;
    std::filesystem::create_directories(world.base());
    std::filesystem::permissions(world.base(), std::filesystem::perms(0755));
    const auto note = toneWAV(world.file("note.wav"), 16'000, 1, 1'600'000);
    auto prepared = world.prepare(note);
    ASSERT_TRUE(prepared) << failureText(prepared);
    EXPECT_EQ(modeOf(world.base()), 0700U) << "an existing base is tightened";
    const auto folder = (*prepared)->directory();
    EXPECT_EQ(folder.parent_path(), world.base());
    const auto name = folder.filename().string();
    EXPECT_EQ(name.size(), 36U);
    EXPECT_EQ(name, QString::fromStdString(name).toUpper().toStdString());
    EXPECT_FALSE(QUuid::fromString(QString::fromStdString(name)).isNull());
    EXPECT_EQ(modeOf(folder), 0700U);
    ASSERT_EQ((*prepared)->files().size(), 2U);
    for (const auto& segment : (*prepared)->files()) {
        EXPECT_EQ(modeOf(segment), 0600U);
    }

    (*prepared)->cleanup();
    EXPECT_FALSE(std::filesystem::exists(folder));
    (*prepared)->cleanup();

    auto again = world.prepare(note);
    ASSERT_TRUE(again);
    const auto second = (*again)->directory();
    auto holder = *again;
    again = vexilo::Unexpected(OverlayRequestError(OverlayCancellation{}));
    EXPECT_TRUE(std::filesystem::exists(second)) << "another holder keeps it";
    holder.reset();
    EXPECT_FALSE(std::filesystem::exists(second)) << "gone with the last holder";

    // A base that is a regular file: the file system's error.
    std::ofstream(world.file("plain")) << "x";
    const auto refused = WhatsAppHistoryAudio::prepare(note, world.cancellation, world.file("plain"));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().systemFailure(), nullptr) << refused.error().description();
}

TEST(WhatsAppHistoryAudio, RefusedInputsOpenNothingElseAndLeaveNoJobFolder) {
    AudioWorld world;
    const auto listed = toneWAV(world.file("listed.wav"), 16'000, 1, 160'000);
    std::ofstream(world.file("voice.ogg")) << "ffconcat version 1.0\nfile '" << listed.string() << "'\n";
    std::ofstream(world.file("voice.m4a")) << "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nfile://"
                                           << listed.string() << "\n#EXT-X-ENDLIST\n";
    std::string noise(50'000, '\0');
    for (std::size_t index = 0; index < noise.size(); ++index) {
        noise[index] = static_cast<char>((index * 7919 + 13) % 251);
    }
    std::ofstream(world.file("noise.opus"), std::ios::binary) << noise;
    std::ofstream(world.file("empty.opus")).flush();
    const auto whole = encoded(listed, world.file("whole.m4a"), {"-c:a", "aac"});
    const auto bytes = fileBytes(whole);
    std::ofstream(world.file("cut.m4a"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    ASSERT_EQ(::mkfifo(world.file("pipe.opus").c_str(), 0600), 0);
    // Containers of voice notes holding codecs that voice notes never use.
    encoded(listed, world.file("ac3.m4a"), {"-c:a", "ac3"});
    encoded(listed, world.file("adpcm.wav"), {"-c:a", "adpcm_ms"});
    encoded(listed, world.file("flac.ogg"), {"-c:a", "flac"});

    for (const auto* name : {"voice.ogg", "voice.m4a", "noise.opus", "empty.opus", "cut.m4a", "pipe.opus",
                             "missing.opus", "ac3.m4a", "adpcm.wav", "flac.ogg"}) {
        const auto result = world.prepare(world.file(name));
        EXPECT_FALSE(result) << name;
        EXPECT_EQ(world.entries(), 0U) << name;
    }
    EXPECT_EQ(failureText(world.prepare(world.file("empty.opus"))), kSizeText);
    EXPECT_EQ(failureText(world.prepare(world.file("pipe.opus"))), kSizeText) << "not a regular file";
}
