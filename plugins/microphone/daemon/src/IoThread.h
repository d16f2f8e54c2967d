/// \file
/// The real-time half of vexilo-microphone: while a recorder listens, a thread wakes at each zero timestamp
/// of the device, runs the driver's read cycle for that period and writes it to the source's FIFO without
/// blocking. A full FIFO drops the period; a late wake-up resumes at the current period.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ListedDevice.h"
#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::microphone {

/// How the thread kept time, for the log when it stops.
struct IoStatistics {
    std::uint64_t periods = 0;
    std::uint64_t dropped = 0;
    /// Wake-up lateness past the zero timestamp, microseconds.
    std::uint64_t lateness50 = 0;
    std::uint64_t lateness99 = 0;
    std::uint64_t latenessMax = 0;
};

class IoThread {
  public:
    /// Starts writing `device`'s periods into `fifo`. `failed` runs once, here or on the I/O thread, when the
    /// FIFO cannot be opened or written (other than being full); nothing more is written after it.
    IoThread(AudioServerPlugInDriverRef driver, const ListedDevice& device, const std::filesystem::path& fifo,
             std::function<void(std::string)> failed);
    /// Stops and joins the thread (within one period).
    ~IoThread();
    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;

    /// Stops the thread and returns what it measured.
    IoStatistics stop();

  private:
    void run(platform::UniqueDescriptor fifo);
    bool writePeriod(int fifo, std::uint64_t edge, double sampleTime);

    AudioServerPlugInDriverRef driver_;
    ListedDevice device_;
    std::function<void(std::string)> failed_;
    std::vector<float> buffer_;
    std::vector<std::uint64_t> latenessHistogram_;  // 100 µs buckets
    IoStatistics statistics_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace vexilo::microphone
