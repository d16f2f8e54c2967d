// Creating ring files: the exact layout, and never touching a file that is already there.
#include <fstream>
#include <iterator>

#include "RingTestSupport.h"

namespace vexilo::audio_ring::testing {
namespace {

// Reads the whole file; a missing file gives an empty vector.
std::vector<unsigned char> fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(ProvisionTest, NewFileHasTheRingLayout) {
    TemporaryFolder folder;
    const std::string path = (folder.path() / "audio.ring").string();
    // A fixed umask makes the 0640 check meaningful, since 022 removes no bit of 0640. The mask is
    // restored before any assertion can return.
    const mode_t previousMask = ::umask(022);
    const int result = vx_audio_provision(path.c_str());
    ::umask(previousMask);
    ASSERT_EQ(result, 0) << std::strerror(errno);

    const std::vector<unsigned char> bytes = fileBytes(path);
    // A 32-byte header plus 262144 slots of 8 bytes each.
    ASSERT_EQ(bytes.size(), 2097184U);
    // The bytes are compared one by one, so the on-disk order of the magic, version and rate words
    // is pinned, not just their values.
    const std::vector<unsigned char> expectedStart{0x31, 0x4f, 0x49, 0x44, 0x55, 0x41, 0x58, 0x56,
                                                   0x01, 0x00, 0x00, 0x00, 0x80, 0xbb, 0x00, 0x00};
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 16), expectedStart);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "1OIDUAXV");
    // From offset 16 on, lastWriteFrame, active, generation and every slot start at zero.
    EXPECT_TRUE(std::all_of(bytes.begin() + 16, bytes.end(), [](unsigned char byte) { return byte == 0; }));

    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640U);
}

TEST(ProvisionTest, ExistingFileIsRefusedAndLeftUntouched) {
    TemporaryFolder folder;
    const std::string path = (folder.path() / "audio.ring").string();
    {
        std::ofstream existing(path, std::ios::binary);
        existing << "not a ring";
    }
    ::chmod(path.c_str(), 0600);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    errno = 0;
    // O_EXCL makes the create fail with EEXIST. The unchanged inode, mode and contents show the
    // file was neither replaced nor written.
    EXPECT_EQ(vx_audio_provision(path.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);

    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    const std::vector<unsigned char> bytes = fileBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "not a ring");
}

TEST(ProvisionTest, ExistingRingKeepsItsSamples) {
    TemporaryFolder folder;
    const std::string path = (folder.path() / "audio.ring").string();
    ASSERT_EQ(vx_audio_provision(path.c_str()), 0);
    // The clock is pinned so the write lands at frame 3400, well inside the 4 s horizon, and all
    // 100 samples are accepted.
    PinnedClock clock(1000);
    vx_audio_handle* writer = vx_audio_open(path.c_str());
    ASSERT_NE(writer, nullptr);
    const std::vector<float> samples(100, 0.25F);
    ASSERT_EQ(vx_audio_write(writer, samples.data(), samples.size()), 100U);
    const std::vector<unsigned char> before = fileBytes(path);

    // Provisioning is refused even while a writer holds the file open and locked, and every byte
    // stays as written.
    EXPECT_EQ(vx_audio_provision(path.c_str()), -1);
    EXPECT_EQ(fileBytes(path), before);
    vx_audio_close(writer);
}

TEST(ProvisionTest, MissingFolderOrPathFails) {
    TemporaryFolder folder;
    errno = 0;
    // The path's folder does not exist, so no file is created and errno is ENOENT.
    EXPECT_EQ(vx_audio_provision((folder.path() / "absent" / "audio.ring").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    // Unlike opening, provisioning has no default ring, so a null path is EINVAL.
    EXPECT_EQ(vx_audio_provision(nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(ProvisionTest, SymbolicLinkIsNotFollowed) {
    TemporaryFolder folder;
    const std::filesystem::path target = folder.path() / "target";
    const std::filesystem::path link = folder.path() / "audio.ring";
    // This is a dangling link: O_EXCL refuses it with EEXIST instead of creating its target.
    std::filesystem::create_symlink(target, link);
    EXPECT_EQ(vx_audio_provision(link.c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace vexilo::audio_ring::testing
