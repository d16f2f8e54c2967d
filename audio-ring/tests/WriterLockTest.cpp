// One writer at a time across processes: the exclusive lock, its release on close or death, and the
// clearing of the ring by the next writer.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "RingTestSupport.h"

namespace vexilo::audio_ring::testing {
namespace {

// Runs an open in a child process; its exit status is the child's last_error (0 when it got the ring).
int openInChildProcess(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        vx_audio_handle* writer = vx_audio_open(path.c_str());
        const int error = vx_audio_last_error();
        vx_audio_close(writer);
        ::_exit(writer != nullptr ? 0 : error);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

using WriterLockTest = RingTest;

TEST_F(WriterLockTest, SecondWriterWaitsForTheFirstToClose) {
    vx_audio_handle* writer = vx_audio_open(ringPath().c_str());
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(openInChildProcess(ringPath()), EWOULDBLOCK);
    vx_audio_close(writer);
    EXPECT_EQ(openInChildProcess(ringPath()), 0);
}

TEST_F(WriterLockTest, KilledWriterLeavesTheRingToTheNextWhichClearsIt) {
    const vx_audio_ring* reader = vx_audio_map_reader(ringPath().c_str());
    ASSERT_NE(reader, nullptr);
    PinnedClock clock(96000);  // the child inherits the pinned clock
    const std::uint32_t generationBefore = headerOf(reader).generation;

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        vx_audio_handle* writer = vx_audio_open(ringPath().c_str());
        const std::vector<float> samples(1000, 0.5F);
        const char written =
            writer != nullptr && vx_audio_write(writer, samples.data(), samples.size()) == 1000;
        if (::write(ready[1], &written, 1) != 1) {
            ::_exit(1);  // the parent's read then ends without the byte
        }
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char written = 0;
    ASSERT_EQ(::read(ready[0], &written, 1), 1);
    ::close(ready[0]);
    ASSERT_TRUE(written);

    EXPECT_EQ(vx_audio_open(ringPath().c_str()), nullptr);
    EXPECT_EQ(vx_audio_last_error(), EWOULDBLOCK);

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_EQ(headerOf(reader).active, 1U) << "a dead writer's ring stays active until it turns stale";
    EXPECT_EQ(readMono(reader, 96000 + kLeadFrames, 1000), std::vector<float>(1000, 0.5F));

    vx_audio_handle* writer = vx_audio_open(ringPath().c_str());
    ASSERT_NE(writer, nullptr) << std::strerror(vx_audio_last_error());
    const RingHeader header = headerOf(reader);
    EXPECT_EQ(header.active, 0U);
    EXPECT_EQ(header.generation, generationBefore + 2) << "one step for each writer's open";
    EXPECT_EQ(header.lastWriteFrame, 96000U) << "the last writer's frame is kept";
    const RingFile& file = *reinterpret_cast<const RingFile*>(reader);
    EXPECT_TRUE(std::all_of(std::begin(file.slots), std::end(file.slots),
                            [](const std::uint64_t& slot) { return shared(slot).load() == 0; }));
    vx_audio_close(writer);
}

}  // namespace
}  // namespace vexilo::audio_ring::testing
