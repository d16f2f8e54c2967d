/// \file
/// The shared frame channel: the file both processes agree on, ages on a fake clock, the locks against
/// another process (util-linux's flock), and every refusal of a file that is not a channel.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "TemporaryFolder.h"
#include "frames/SharedFrameChannel.h"
#include "vexilo/platform/FakeHostClock.h"

// Passed to posix_spawnp so that flock runs with this process's environment.
extern char** environ;

namespace vexilo::media {
namespace {

using platform::FakeHostClock;

// Nanoseconds per second, the unit of the fake clock and of the channel's timestamps.
constexpr std::uint64_t kSecond = 1'000'000'000;

/// A 1280 × 720 BGRA frame whose pixel (x, y) is (x, y, x + y, 255) in the low bytes, in rows of
/// `bytesPerRow` whose padding is filled with 0xEE.
PixelBuffer patternFrame(int bytesPerRow = SharedFrameChannel::bytesPerRow) {
    // With a stride wider than 5120, the padding keeps its 0xEE fill, so a check can tell whether
    // padding was copied.
    auto frame = PixelBuffer::allocate(1280, 720, kPixelFormatBGRA, bytesPerRow);
    std::fill(frame->bytes->begin(), frame->bytes->end(), 0xEE);
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280; ++x) {
            std::uint8_t* pixel = frame->row(y) + 4 * x;
            // The casts keep only the low byte of x, y and x + y, so the pattern repeats every
            // 256.
            pixel[0] = static_cast<std::uint8_t>(x);
            pixel[1] = static_cast<std::uint8_t>(y);
            pixel[2] = static_cast<std::uint8_t>(x + y);
            pixel[3] = 255;
        }
    }
    // The copy that is returned shares the same byte vector through the shared_ptr.
    return *frame;
}

// Compares only the first 5120 bytes of each row, so frames of different strides with equal pixels
// compare equal.
bool samePixels(const PixelBuffer& left, const PixelBuffer& right) {
    for (int y = 0; y < 720; ++y) {
        if (std::memcmp(left.row(y), right.row(y), 5120) != 0) {
            return false;
        }
    }
    return true;
}

// Reads the whole file as raw bytes, so the test can inspect the layout directly.
std::string contentsOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Turns the open result into text, so each table row can state the expected outcome as one string.
std::string describeOpen(const std::string& path, bool writer) {
    const auto channel = SharedFrameChannel::open(path, writer);
    return channel ? "opened" : channel.error().description();
}

/// Another process holding flock on a file (flock(1) running cat) until this goes out of scope.
class LockHolder {
  public:
    // Starts flock on `path`, which runs sh once the lock is held. The child's stdin is the pipe
    // this object keeps open, so cat blocks and the lock stays held.
    LockHolder(const std::string& path, const char* mode) {
        int input[2];
        int output[2];
        if (::pipe(input) != 0 || ::pipe(output) != 0) {
            throw std::runtime_error("pipe failed");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        // The child closes the ends it does not use, so closing the parent's write end later gives
        // cat end of file.
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        const char* argv[] = {"flock", mode, path.c_str(), "sh", "-c", "echo held; exec cat", nullptr};
        const int failed =
            posix_spawnp(&pid_, "flock", &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        input_ = input[1];
        if (failed != 0) {
            ::close(output[0]);
            throw std::runtime_error("flock could not be started");
        }
        // The line comes once the lock is held.
        char line[5] = {};
        // Blocks until the child prints its 5-byte line "held" and a newline, which happens only
        // after flock holds the lock.
        const auto got = ::read(output[0], line, sizeof line);
        ::close(output[0]);
        if (got != 5) {
            throw std::runtime_error("flock did not take the lock");
        }
    }
    ~LockHolder() {
        ::close(input_);  // cat ends, flock releases the lock and exits
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

  private:
    pid_t pid_ = -1;
    int input_ = -1;
};

class SharedFrameChannelTest : public ::testing::Test {
  protected:
    // Records the failure and returns null, so the test reports the reason instead of stopping.
    std::unique_ptr<SharedFrameChannel> openChannel(bool writer) {
        auto channel = SharedFrameChannel::open(path, writer, clock);
        if (!channel) {
            ADD_FAILURE() << channel.error().description();
            return nullptr;
        }
        return std::move(*channel);
    }

    testing::TemporaryFolder folder;
    std::string path = folder.file("camera.frame");
    // Starting at 100 s keeps timestamps non-zero and leaves room to set the clock back.
    FakeHostClock clock{100 * kSecond};
};

// These are the exact texts every process shows; errno 9 here is EBADF.
TEST(SharedFrameError, Descriptions) {
    EXPECT_EQ(SharedFrameError::systemCall("write lock", EBADF).description(),
              "Camera frame channel write lock failed (errno 9).");
    EXPECT_EQ(SharedFrameError::invalidFrame().description(),
              "Invalid or incompatible camera frame channel.");
    EXPECT_EQ(SharedFrameError::wrongGeometry().description(), "Camera expects a 1280 × 720 BGRA frame.");
}

TEST_F(SharedFrameChannelTest, WriterLaysOutTheFileThatReadersShare) {
    auto writer = openChannel(true);
    auto reader = openChannel(false);
    ASSERT_TRUE(writer && reader);
    // The writer created the file with mode 0600.
    EXPECT_EQ(testing::modeOf(path), 0600U);
    const std::string file = contentsOf(path);
    // The expected size is 64 header bytes plus 5120 × 720 pixel bytes, which gives 3,686,464.
    ASSERT_EQ(file.size(), 3'686'464U);
    // Magic, width, height, bytes per row, 'BGRA', then zeros: no frame yet.
    const std::string header(
        "100MACXV\x00\x05\x00\x00\xD0\x02\x00\x00\x00\x14\x00\x00"
        "ARGB",
        24);
    // store writes least significant byte first, so the magic and the format code appear reversed
    // in the file.
    EXPECT_EQ(file.substr(0, 24), header);
    // Everything after the 24 header bytes is zero: the timestamp, the sequence and the pixels.
    EXPECT_EQ(file.find_first_not_of('\0', 24), std::string::npos);

    const auto nothing = reader->read();
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);

    // Rows of 5200 bytes check that publish drops the padding. The second publish brings the
    // sequence to 2.
    const PixelBuffer padded = patternFrame(5200);
    ASSERT_TRUE(writer->publish(padded).value());
    ASSERT_TRUE(writer->publish(padded).value());
    const std::string published = contentsOf(path);
    EXPECT_EQ(published.substr(24, 8), std::string("\x00\xE8\x76\x48\x17\x00\x00\x00", 8));  // 100 s
    EXPECT_EQ(published.substr(32, 8), std::string("\x02\x00\x00\x00\x00\x00\x00\x00", 8));
    const auto frame = reader->read();
    ASSERT_TRUE(frame && *frame);
    EXPECT_EQ((*frame)->width, 1280);
    EXPECT_EQ((*frame)->height, 720);
    // The reader always returns packed 5120-byte rows, whatever stride the writer was given.
    EXPECT_EQ((*frame)->bytesPerRow, 5120);
    EXPECT_EQ((*frame)->pixelFormat, kPixelFormatBGRA);
    EXPECT_TRUE(samePixels(**frame, padded)) << "rows copied without their padding";
    EXPECT_EQ(writer->droppedWrites(), 0U);

    // A new writer resets the file: readers see nothing until its first publish.
    writer = openChannel(true);
    const auto afterReset = reader->read();
    ASSERT_TRUE(afterReset);
    EXPECT_FALSE(*afterReset);
}

// The frame is published at 100 s. The cases check the inclusive 2 s limit, a larger limit passed
// by the caller, and a clock set earlier than the timestamp.
TEST_F(SharedFrameChannelTest, FramesAgeOnTheHostClock) {
    auto writer = openChannel(true);
    auto reader = openChannel(false);
    ASSERT_TRUE(writer->publish(patternFrame()).value());
    const auto fresh = reader->read();
    EXPECT_TRUE(fresh && *fresh);

    const struct {
        const char* situation;
        std::uint64_t at;
        std::uint64_t maxAge;
        bool returned;
    } cases[] = {
        {"exactly two seconds old", 102 * kSecond, SharedFrameChannel::kDefaultMaxAgeNanoseconds, true},
        {"three seconds old", 103 * kSecond, SharedFrameChannel::kDefaultMaxAgeNanoseconds, false},
        {"three seconds old, five allowed", 103 * kSecond, 5 * kSecond, true},
        {"clock gone back", 99 * kSecond, 5 * kSecond, false},
    };
    for (const auto& row : cases) {
        clock.set(row.at);
        const auto frame = reader->read(row.maxAge);
        ASSERT_TRUE(frame) << row.situation;
        EXPECT_EQ(frame->has_value(), row.returned) << row.situation;
    }
}

// A shared lock held by another process makes the writer's non-blocking exclusive lock fail. The
// publish is dropped and counted, while readers still read.
TEST_F(SharedFrameChannelTest, LocksHeldByAnotherProcessSkipInsteadOfWaiting) {
    auto writer = openChannel(true);
    auto reader = openChannel(false);
    ASSERT_TRUE(writer->publish(patternFrame()).value());
    {
        LockHolder readerElsewhere(path, "--shared");
        EXPECT_FALSE(writer->publish(patternFrame()).value());
        EXPECT_EQ(writer->droppedWrites(), 1U);
        // Readers share the lock.
        const auto frame = reader->read();
        EXPECT_TRUE(frame && *frame);
    }
    // Once that lock is released, publishing works again and the drop count stays at 1.
    EXPECT_TRUE(writer->publish(patternFrame()).value());
    EXPECT_EQ(writer->droppedWrites(), 1U);
    {
        // An exclusive lock held elsewhere gives the reader an empty result, not an error.
        LockHolder writerElsewhere(path, "--exclusive");
        const auto frame = reader->read();
        ASSERT_TRUE(frame);
        EXPECT_FALSE(*frame);
    }
    const auto frame = reader->read();
    EXPECT_TRUE(frame && *frame);
}

TEST_F(SharedFrameChannelTest, ReadersRefuseAFileOfAnotherSizeThatAWriterResizes) {
    // The sizes tried are empty, header only, and one byte too many. A reader refuses each one, a
    // writer fixes each one, and then a reader accepts the file.
    for (const std::size_t size : {std::size_t{0}, std::size_t{64}, SharedFrameChannel::kFileBytes + 1}) {
        // Opening an ofstream creates the file or truncates it, so each size starts from an empty
        // file.
        std::ofstream(path).close();
        std::filesystem::resize_file(path, size);
        EXPECT_EQ(describeOpen(path, false), "Invalid or incompatible camera frame channel.") << size;
        EXPECT_EQ(describeOpen(path, true), "opened") << size;
        EXPECT_EQ(std::filesystem::file_size(path), SharedFrameChannel::kFileBytes);
        EXPECT_EQ(describeOpen(path, false), "opened") << size;
    }
}

TEST_F(SharedFrameChannelTest, ATamperedHeaderFailsEveryRead) {
    auto writer = openChannel(true);
    auto reader = openChannel(false);
    ASSERT_TRUE(writer->publish(patternFrame()).value());
    // Offsets 0 and 7 are in the magic; 8, 12, 16 and 20–23 are width, height, bytes per row and
    // format. Flipping one low bit in any of them must fail the read.
    for (const std::size_t offset : {0U, 7U, 8U, 12U, 16U, 20U, 23U}) {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(static_cast<std::streamoff>(offset));
        const char original = static_cast<char>(file.get());
        file.seekp(static_cast<std::streamoff>(offset));
        file.put(static_cast<char>(original ^ 0x01));
        file.flush();
        const auto frame = reader->read();
        ASSERT_FALSE(frame) << offset;
        EXPECT_EQ(frame.error(), SharedFrameError::invalidFrame()) << offset;
        // Restores the byte, so each offset is tested with only one change in the header.
        file.seekp(static_cast<std::streamoff>(offset));
        file.put(original);
    }
    const auto frame = reader->read();
    EXPECT_TRUE(frame && *frame);
}

// Expected results: a missing file fails open without O_CREAT (ENOENT), a directory opened for
// writing fails with EISDIR, and O_NOFOLLOW refuses the symlink (ELOOP). A directory opened
// read-only and a FIFO both open, then fail the regular-file check.
TEST_F(SharedFrameChannelTest, PathsThatAreNoChannelFileAreRefused) {
    const std::string missing = folder.file("missing.frame");
    const std::string directory = folder.file("folder");
    const std::string link = folder.file("link.frame");
    const std::string fifo = folder.file("fifo.frame");
    std::filesystem::create_directory(directory);
    ASSERT_TRUE(SharedFrameChannel::open(path, true));
    std::filesystem::create_symlink(path, link);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const struct {
        std::string path;
        bool writer;
        std::string expected;
    } cases[] = {
        {missing, false, "Camera frame channel open failed (errno 2)."},
        {directory, false, "Invalid or incompatible camera frame channel."},
        {directory, true, "Camera frame channel open failed (errno 21)."},
        {link, false, "Camera frame channel open failed (errno 40)."},
        {link, true, "Camera frame channel open failed (errno 40)."},
        // A FIFO would block a plain open until a writer came.
        {fifo, false, "Invalid or incompatible camera frame channel."},
        {fifo, true, "Invalid or incompatible camera frame channel."},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(describeOpen(row.path, row.writer), row.expected) << row.path << " writer " << row.writer;
    }
    // The reader's failed open did not create the missing file.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(SharedFrameChannelTest, MisuseAndWrongFramesAreRefused) {
    auto writer = openChannel(true);
    auto reader = openChannel(false);
    // Role misuse is refused before any lock: a reader cannot publish and a writer cannot read.
    EXPECT_EQ(reader->publish(patternFrame()).error(), SharedFrameError::wrongGeometry());
    EXPECT_EQ(writer->read().error(), SharedFrameError::invalidFrame());

    const PixelBuffer small = *PixelBuffer::allocate(640, 480);
    const PixelBuffer bgr = *PixelBuffer::allocate(1280, 720, kPixelFormatBGR24);
    PixelBuffer shortRows = patternFrame();
    // 5116 bytes per row is less than the 1280 × 4 = 5120 the pixels need.
    shortRows.bytesPerRow = 5116;
    PixelBuffer shortBytes = patternFrame();
    // 5120 × 719 bytes lack the last row entirely.
    shortBytes.bytes = std::make_shared<std::vector<std::uint8_t>>(5120 * 719);
    EXPECT_EQ(writer->publish(small).error(), SharedFrameError::wrongGeometry());
    EXPECT_EQ(writer->publish(bgr).error(), SharedFrameError::wrongGeometry());
    EXPECT_EQ(writer->publish(shortRows).error(), SharedFrameError::invalidFrame());
    EXPECT_EQ(writer->publish(shortBytes).error(), SharedFrameError::invalidFrame());
    // Nothing was published, and the failures left the file unlocked.
    const auto nothing = reader->read();
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);
    EXPECT_TRUE(writer->publish(patternFrame()).value());
}

}  // namespace
}  // namespace vexilo::media
