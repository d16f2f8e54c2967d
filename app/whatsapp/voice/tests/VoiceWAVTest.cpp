// The voice WAV image against the host's strict parser, and the sweep of the scratch recordings.
#include <gtest/gtest.h>

#include <QUuid>
#include <fstream>

#include "TemporaryFolder.h"
#include "app/whatsapp/voice/VoiceScratch.h"
#include "app/whatsapp/voice/VoiceWAV.h"
#include "common/WaveAudio.h"

using namespace vexilo::whatsapp;
using vexilo::testing::modeOf;
using vexilo::testing::newUuid;
using vexilo::testing::setModified;
using vexilo::testing::TemporaryFolder;

namespace {

// This reads a little-endian 32-bit field. It walks from byte 3 down to byte 0 while shifting
// left, so the byte at offset + 3 becomes the highest. For example, the bytes 10 00 00 00 give 16.
// The call to at() throws if the field runs past the end.
std::uint32_t field32(const std::string& file, std::size_t offset) {
    std::uint32_t value = 0;
    for (int byte = 3; byte >= 0; --byte) {
        value = (value << 8) | static_cast<unsigned char>(file.at(offset + static_cast<std::size_t>(byte)));
    }
    return value;
}

}  // namespace

TEST(VoiceWAV, SizesFollowTheEvenDataLength) {
    struct Case {
        std::string pcm;
        std::size_t fileSize;
        std::uint32_t dataLength;
    };
    const Case cases[] = {
        {"", 44, 0}, {"\x01\x02\x03\x04\x05", 48, 4}, {std::string(32000, '\x7f'), 32044, 32000}};
    for (const auto& c : cases) {
        const std::string file = voiceWAV(c.pcm);
        EXPECT_EQ(file.size(), c.fileSize);
        // The RIFF size at offset 4 is the data length plus 36. The data chunk's size at offset 40
        // is the data length itself.
        EXPECT_EQ(field32(file, 4), c.dataLength + 36);
        EXPECT_EQ(field32(file, 40), c.dataLength);
        EXPECT_EQ(file.substr(44), c.pcm.substr(0, c.dataLength));
    }
}

TEST(VoiceWAV, HeaderIsMonoSixteenBitAtTheRate) {
    const std::string file = voiceWAV(std::string(4800, '\x10'), 24'000);
    EXPECT_EQ(file.substr(0, 16), std::string("RIFF") + file.substr(4, 4) + "WAVEfmt ");
    EXPECT_EQ(field32(file, 24), 24'000u);
    // The byte rate is the sample rate times 2 bytes per mono 16-bit sample: 24000 × 2 = 48000.
    EXPECT_EQ(field32(file, 28), 48'000u);
    // The audio format is 1, meaning PCM, followed by a channel count of 1.
    EXPECT_EQ(file.substr(20, 2), std::string("\x01\x00", 2));
    EXPECT_EQ(file.substr(22, 2), std::string("\x01\x00", 2));
    // The block alignment is 2 and the bits per sample are 16.
    EXPECT_EQ(file.substr(32, 4), std::string("\x02\x00\x10\x00", 4));
    const auto parsed = vexilo::common::pcmWave(file, vexilo::whatsapp::kLongestVoiceMessage, false);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->rate, 24'000);
    EXPECT_EQ(parsed->channels, 1);
    EXPECT_EQ(parsed->samples, std::string(4800, '\x10'));
    // The header alone, built from the data length and the rate, must equal the first 44 bytes of
    // the full file.
    EXPECT_EQ(voiceWAVHeader(4800, 24'000), file.substr(0, 44));
}

TEST(VoiceScratch, NewFoldersArePrivateAndNamedByUuid) {
    TemporaryFolder root;
    const auto base = root.path() / "cache" / "VoiceRecordings";
    const auto folder = createVoiceScratchFolder(base, std::chrono::system_clock::now());
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->parent_path(), base);
    // The folder's name must parse as a UUID and must be written in upper case.
    EXPECT_FALSE(QUuid::fromString(QString::fromStdString(folder->filename().string())).isNull());
    EXPECT_EQ(folder->filename().string(),
              QString::fromStdString(folder->filename().string()).toUpper().toStdString());
    // Both the base, which is created on the way, and the new folder must be readable by the owner
    // only.
    EXPECT_EQ(modeOf(base), 0700u);
    EXPECT_EQ(modeOf(*folder), 0700u);

    // When the base path is a plain file, no folder can be created there.
    std::ofstream(root.path() / "file") << "x";
    EXPECT_FALSE(createVoiceScratchFolder(root.path() / "file", std::chrono::system_clock::now()));
}

TEST(VoiceScratch, SweepRemovesOnlyDayOldUuidEntries) {
    TemporaryFolder root;
    const auto now = std::chrono::system_clock::now();
    // "Old" is 5 seconds past a day, and "recent" is an hour short of one.
    const auto old = now - std::chrono::hours(24) - std::chrono::seconds(5);
    const auto recent = now - std::chrono::hours(23);
    const auto target = root.path() / "kept-target";
    std::filesystem::create_directory(target);
    struct Entry {
        std::string name;
        enum { folder, file, link } kind;
        std::chrono::system_clock::time_point modified;
        bool removed;
    };
    // Only UUID-named entries older than a day are removed, whether folders or files. A braced
    // UUID, a non-UUID name and a symbolic link all stay.
    const Entry entries[] = {
        {newUuid(), Entry::folder, old, true},
        {newUuid(), Entry::file, old, true},
        {newUuid(), Entry::folder, recent, false},
        {"not-a-uuid", Entry::folder, old, false},
        {"{" + newUuid() + "}", Entry::folder, old, false},
        {newUuid(), Entry::link, old, false},
    };
    for (const auto& entry : entries) {
        const auto path = root.path() / entry.name;
        if (entry.kind == Entry::folder) {
            std::filesystem::create_directory(path);
            std::ofstream(path / "recording.wav") << "RIFF";
        } else if (entry.kind == Entry::file) {
            std::ofstream(path) << "x";
        } else {
            std::filesystem::create_directory_symlink(target, path);
        }
        setModified(path, entry.modified);
    }
    sweepVoiceScratch(root.path(), now);
    for (const auto& entry : entries) {
        // symlink_status does not follow links, so a kept link counts as present in its own right.
        EXPECT_EQ(!std::filesystem::exists(std::filesystem::symlink_status(root.path() / entry.name)),
                  entry.removed)
            << entry.name;
    }
    // The link's target must survive the sweep as well.
    EXPECT_TRUE(std::filesystem::exists(target));
}
