// Which files a writer or a reader accepts, and the error number each refusal leaves.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "RingTestSupport.h"

namespace vexilo::audio_ring::testing {
// GCC announces AddressSanitizer with a macro, clang through __has_feature.
#if defined(__has_feature)
#define VEXILO_CLANG_ADDRESS_SANITIZER __has_feature(address_sanitizer)
#else
// Without __has_feature the macro is 0, so the sanitizer check below relies on GCC's macro alone.
#define VEXILO_CLANG_ADDRESS_SANITIZER 0
#endif

namespace {

// Writes a 32-bit value, in the machine's little-endian order, over part of the file. An ASSERT
// here ends only this helper but still fails the test.
void overwrite(const std::string& path, off_t offset, std::uint32_t value) {
    const int descriptor = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::pwrite(descriptor, &value, sizeof value, offset), static_cast<ssize_t>(sizeof value));
    ::close(descriptor);
}

// spoil turns a freshly provisioned ring into one bad case. expectedError is the value that both
// the reader's errno and the writer's last error must hold.
struct RefusalCase {
    const char* name;
    std::function<void(const std::string& path)> spoil;
    int expectedError;
};

TEST(ValidationTest, RefusesFilesThatAreNotAnIntactRing) {
    // A second hard link, the world write bit, and any size other than 2097184 bytes all fail the
    // fstat check with EINVAL. The magic, version and rate cases pass that check and fail only
    // once mapped, with EPROTO.
    const std::vector<RefusalCase> cases{
        {"missing", [](const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); }, ENOENT},
        {"symbolic link",
         [](const std::string& path) {
             // The path becomes a link to the real ring, so O_NOFOLLOW makes the open fail with
             // ELOOP.
             ASSERT_EQ(::rename(path.c_str(), (path + ".real").c_str()), 0);
             ASSERT_EQ(::symlink((path + ".real").c_str(), path.c_str()), 0);
         },
         ELOOP},
        {"two hard links",
         [](const std::string& path) { ASSERT_EQ(::link(path.c_str(), (path + ".twin").c_str()), 0); },
         EINVAL},
        {"world-writable", [](const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0662), 0); },
         EINVAL},
        {"one byte short", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 2097183), 0); },
         EINVAL},
        {"eight bytes long", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 2097192), 0); },
         EINVAL},
        {"FIFO",
         [](const std::string& path) {
             // O_NONBLOCK lets the FIFO open at once; it is then refused as not a regular file.
             ASSERT_EQ(::unlink(path.c_str()), 0);
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         },
         EINVAL},
        {"wrong magic", [](const std::string& path) { overwrite(path, 0, 0x44494F32); }, EPROTO},
        {"wrong version", [](const std::string& path) { overwrite(path, 8, 2); }, EPROTO},
        {"wrong rate", [](const std::string& path) { overwrite(path, 12, 44100); }, EPROTO},
    };
    // Each case gets a fresh folder and ring, so the spoils never stack.
    for (const RefusalCase& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        TemporaryFolder folder;
        const std::string path = (folder.path() / "audio.ring").string();
        ASSERT_EQ(vx_audio_provision(path.c_str()), 0);
        refusal.spoil(path);

        errno = 0;
        EXPECT_EQ(vx_audio_map_reader(path.c_str()), nullptr);
        EXPECT_EQ(errno, refusal.expectedError) << std::strerror(errno);

        // The writer reports through vx_audio_last_error, not errno.
        EXPECT_EQ(vx_audio_open(path.c_str()), nullptr);
        EXPECT_EQ(vx_audio_last_error(), refusal.expectedError) << std::strerror(vx_audio_last_error());
    }
}

TEST(ValidationTest, RefusesARingWhoseFolderIsNotPrivate) {
    struct FolderCase {
        const char* name;
        std::function<void(const std::filesystem::path& folder)> spoil;
        bool needsRoot = false;  // only root gives a folder away
    };
    const std::vector<FolderCase> cases{
        {"writable by its group", [](const auto& folder) { ASSERT_EQ(::chmod(folder.c_str(), 0770), 0); }},
        {"writable by anyone", [](const auto& folder) { ASSERT_EQ(::chmod(folder.c_str(), 0777), 0); }},
        {"a symbolic link",
         [](const auto& folder) {
             // The folder becomes a link to the real one, so the ring path leads through a link.
             ASSERT_EQ(::rename(folder.c_str(), (folder.string() + ".real").c_str()), 0);
             ASSERT_EQ(::symlink((folder.string() + ".real").c_str(), folder.c_str()), 0);
         }},
        {"another user's", [](const auto& folder) { ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0); },
         true},
    };
    for (const FolderCase& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        // Giving a folder to another owner needs root, so that case is skipped for other users.
        if (refusal.needsRoot && ::geteuid() != 0) {
            continue;
        }
        TemporaryFolder base;
        const auto folder = base.path() / "vexilo";
        // Each case starts from a 0700 folder owned by this user, so the spoil is the only thing
        // that makes it non-private.
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        const std::string ring = (folder / "audio.ring").string();
        ASSERT_EQ(vx_audio_provision(ring.c_str()), 0);
        refusal.spoil(folder);

        errno = 0;
        EXPECT_EQ(vx_audio_map_reader(ring.c_str()), nullptr);
        EXPECT_EQ(errno, EACCES);
        EXPECT_EQ(vx_audio_open(ring.c_str()), nullptr);
        EXPECT_EQ(vx_audio_last_error(), EACCES);

        // Provisioning checks the folder before creating anything, so the refusal leaves no file
        // behind.
        const std::string another = (folder / "another.ring").string();
        errno = 0;
        EXPECT_EQ(vx_audio_provision(another.c_str()), -1);
        EXPECT_EQ(errno, EACCES);
        EXPECT_FALSE(std::filesystem::exists(another)) << "nothing is written into the folder";
    }
}

// lastError is per thread, so these checks see only the opens made on this thread.
TEST(ValidationTest, LastErrorFollowsOpensOnly) {
    TemporaryFolder folder;
    const std::string path = (folder.path() / "audio.ring").string();
    EXPECT_EQ(vx_audio_open(path.c_str()), nullptr);
    EXPECT_EQ(vx_audio_last_error(), ENOENT);

    ASSERT_EQ(vx_audio_provision(path.c_str()), 0);
    ASSERT_NE(vx_audio_map_reader(path.c_str()), nullptr);
    EXPECT_EQ(vx_audio_last_error(), ENOENT) << "a reader leaves the writer's error alone";

    vx_audio_handle* writer = vx_audio_open(path.c_str());
    ASSERT_NE(writer, nullptr);
    // A successful open sets the last error back to 0.
    EXPECT_EQ(vx_audio_last_error(), 0);
    vx_audio_close(writer);
}

TEST(ValidationTest, NullPathMeansTheRingInTheRuntimeFolder) {
    TemporaryFolder runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    // With a null path, both sides use $XDG_RUNTIME_DIR/vexilo/audio.ring, so the ring is
    // provisioned there by its full name.
    std::filesystem::create_directory(runtime.path() / "vexilo");
    ASSERT_EQ(vx_audio_provision((runtime.path() / "vexilo" / "audio.ring").c_str()), 0);

    const vx_audio_ring* reader = vx_audio_map_reader(nullptr);
    ASSERT_NE(reader, nullptr) << std::strerror(errno);
    vx_audio_handle* writer = vx_audio_open(nullptr);
    ASSERT_NE(writer, nullptr) << std::strerror(vx_audio_last_error());
    // Opening the writer cleared the ring, so active is 0 before the first write.
    EXPECT_EQ(headerOf(reader).active, 0U);
    // The clock is pinned at frame 48000, so the one sample lands 2400 frames ahead, at 50400,
    // where it is read back.
    PinnedClock clock(48000);
    const float sample = 0.5F;
    ASSERT_EQ(vx_audio_write(writer, &sample, 1), 1U);
    float out = 0.0F;
    vx_audio_read_at(reader, 48000 + kLeadFrames, &out, 1, 1);
    EXPECT_EQ(out, 0.5F);
    vx_audio_close(writer);

    ::unsetenv("XDG_RUNTIME_DIR");
    // With the variable unset there is no default path, and both sides refuse with ENOENT.
    EXPECT_EQ(vx_audio_open(nullptr), nullptr);
    EXPECT_EQ(vx_audio_last_error(), ENOENT);
    errno = 0;
    EXPECT_EQ(vx_audio_map_reader(nullptr), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

// Takes CAP_IPC_LOCK out of this process's effective set, so that the memory-lock limit applies.
bool dropMemoryLockCapability() {
    // Version 3 takes two data words to cover 64 capabilities; pid 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    data[CAP_TO_INDEX(CAP_IPC_LOCK)].effective &= ~CAP_TO_MASK(CAP_IPC_LOCK);
    return ::syscall(SYS_capset, &header, data) == 0;
}

TEST(ValidationTest, ReaderThatCannotLockItsMappingFailsWithTheLockError) {
#if defined(__SANITIZE_ADDRESS__) || VEXILO_CLANG_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer replaces mlock with a call that always succeeds";
#endif
    TemporaryFolder folder;
    const std::string path = (folder.path() / "audio.ring").string();
    ASSERT_EQ(vx_audio_provision(path.c_str()), 0);

    // This runs in a child, so the lowered limit and the dropped capability never reach the test
    // process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_MEMLOCK, &limit);
        // 4096 bytes is far below the 2097184-byte mapping, so mlock must fail, and mlock over the
        // limit gives ENOMEM.
        limit.rlim_cur = 4096;
        // Exit code 100 marks a failed setup, kept apart from 0 and from any errno the reader
        // could pass through.
        if (!dropMemoryLockCapability() || ::setrlimit(RLIMIT_MEMLOCK, &limit) != 0) {
            ::_exit(100);
        }
        errno = 0;
        // The errno of the refusal becomes the exit status. _exit skips the test framework's exit
        // handlers in the child.
        const bool refused = vx_audio_map_reader(path.c_str()) == nullptr;
        ::_exit(refused ? errno : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), ENOMEM) << "the mlock error number is passed through";
}

}  // namespace
}  // namespace vexilo::audio_ring::testing
