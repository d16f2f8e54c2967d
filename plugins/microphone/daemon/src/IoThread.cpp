/// \file
/// The I/O thread: absolute sleeps on CLOCK_MONOTONIC (the host clock), one driver cycle per period and one
/// non-blocking write of it.
#include "IoThread.h"

#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "vexilo/platform/ErrorText.h"
#include "vexilo/platform/HostClock.h"

namespace vexilo::microphone {
namespace {

// Lateness in ns divided by 100'000 picks the bucket. For example, 350 µs late lands in bucket 3;
// anything 19.9 ms or later lands in bucket 199.
constexpr std::size_t kLatenessBuckets = 200;  // up to 20 ms in 100 µs steps; later wakes count in the last
constexpr int kRealTimePriority = 20;

void sleepUntil(std::uint64_t hostTime) {
    const timespec deadline{static_cast<time_t>(hostTime / 1'000'000'000U),
                            static_cast<long>(hostTime % 1'000'000'000U)};
    // With TIMER_ABSTIME, a retry after a signal keeps the same deadline. Any other error ends the
    // wait early.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

// Real-time scheduling when the system allows it; otherwise the thread runs at normal priority.
void becomeRealTime() {
    sched_param parameters{};
    parameters.sched_priority = kRealTimePriority;
    // The result is ignored: without permission the call fails, and the thread keeps its policy.
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
}

// Returns, in µs, the upper edge of the first bucket whose running total passes count × fraction.
// For example, count 10 and fraction 0.5 give wanted 5; histogram {3, 4, …} reaches 7 at bucket 1,
// giving 200.
std::uint64_t percentile(const std::vector<std::uint64_t>& histogram, std::uint64_t count, double fraction) {
    const auto wanted = static_cast<std::uint64_t>(static_cast<double>(count) * fraction);
    std::uint64_t seen = 0;
    for (std::size_t bucket = 0; bucket < histogram.size(); ++bucket) {
        seen += histogram[bucket];
        if (seen > wanted) {
            return (bucket + 1) * 100;
        }
    }
    return histogram.size() * 100;
}

}  // namespace

IoThread::IoThread(AudioServerPlugInDriverRef driver, const ListedDevice& device,
                   const std::filesystem::path& fifo, std::function<void(std::string)> failed)
    : driver_(driver),
      device_(device),
      failed_(std::move(failed)),
      buffer_(device.periodBytes() / sizeof(float)),
      latenessHistogram_(kLatenessBuckets) {
    // POSIX makes a non-blocking write-only open of a FIFO fail while no reader has it open. The
    // thread is then never started, so stop only joins a thread that exists.
    platform::UniqueDescriptor descriptor(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (!descriptor.valid()) {
        failed_("cannot open " + fifo.string() + ": " + platform::errorName(errno));
        return;
    }
    // One period of room: a recorder that starts hears at most one old period.
    ::fcntl(descriptor.get(), F_SETPIPE_SZ, static_cast<int>(device_.periodBytes()));
    // The thread owns the descriptor, which closes when run returns.
    thread_ = std::thread(
        [this, fifoDescriptor = std::move(descriptor)]() mutable { run(std::move(fifoDescriptor)); });
}

IoThread::~IoThread() {
    stop();
}

IoStatistics IoThread::stop() {
    // run checks the flag once per loop, so joining can wait up to about one period.
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    // The thread has been joined by now, so its statistics can be read without locking. A second
    // stop, such as the destructor's, returns them again.
    IoStatistics statistics = statistics_;
    const std::uint64_t woken = statistics.periods;
    statistics.lateness50 = woken == 0 ? 0 : percentile(latenessHistogram_, woken, 0.50);
    statistics.lateness99 = woken == 0 ? 0 : percentile(latenessHistogram_, woken, 0.99);
    return statistics;
}

void IoThread::run(platform::UniqueDescriptor fifo) {
    becomeRealTime();
    std::uint64_t lastEdge = 0;
    while (!stopping_) {
        double sampleTime = 0;
        std::uint64_t edge = 0;
        std::uint64_t seed = 0;
        (*driver_)->getZeroTimeStamp(driver_, device_.object, 0, &sampleTime, &edge, &seed);
        // An unchanged edge means the driver has not advanced. Nothing is written, and the loop
        // sleeps toward the next edge.
        if (edge != lastEdge) {
            // Host time is in ns. The maximum is kept in µs, and the histogram uses 100 µs
            // buckets.
            const std::uint64_t lateness = platform::MonotonicHostClock::shared().now() - edge;
            statistics_.latenessMax = std::max(statistics_.latenessMax, lateness / 1000);
            ++latenessHistogram_[std::min<std::size_t>(lateness / 100'000, kLatenessBuckets - 1)];
            ++statistics_.periods;
            if (!writePeriod(fifo.get(), edge, sampleTime)) {
                // The failure was already reported through failed_; the thread ends.
                return;
            }
            lastEdge = edge;
        }
        // The next wake is aimed one period after this edge, not after now, so a late wake does
        // not shift later deadlines.
        sleepUntil(edge + device_.periodTicks());
    }
}

bool IoThread::writePeriod(int fifo, std::uint64_t edge, double sampleTime) {
    AudioServerPlugInIOCycleInfo cycle;
    cycle.nominalIOBufferFrameSize = device_.periodFrames;
    cycle.outputTime.hostTime = edge;
    cycle.outputTime.sampleTime = sampleTime;
    (*driver_)->doIOOperation(driver_, device_.object, device_.stream, 0,
                              kAudioServerPlugInIOOperationReadInput, device_.periodFrames, &cycle,
                              buffer_.data(), nullptr);
    const ssize_t written = ::write(fifo, buffer_.data(), device_.periodBytes());
    if (written >= 0 || errno == EAGAIN) {
        // A period at most PIPE_BUF bytes is written whole or not at all; a full FIFO drops it.
        statistics_.dropped += written < 0 ? 1 : 0;
        return true;
    }
    // Any write error other than a full FIFO ends the I/O thread.
    failed_("cannot write to the FIFO: " + platform::errorName(errno));
    return false;
}

}  // namespace vexilo::microphone
