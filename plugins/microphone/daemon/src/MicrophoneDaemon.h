/// \file
/// vexilo-microphone: hosts the virtual microphone's driver for one user and publishes its device as a
/// sound-server source, following the source's recorders with the driver's I/O. One loop on the main
/// thread; the sound server's thread, the driver's queue and the I/O thread only wake it.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "DaemonHost.h"
#include "InstanceLock.h"
#include "IoThread.h"
#include "ListedDevice.h"
#include "PulseSession.h"
#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::microphone {

class MicrophoneDaemon {
  public:
    /// Takes the user's lock, provisions the ring when missing and initializes the driver. Signals must
    /// already be blocked (see blockTerminationSignals). The error is a sentence for the log.
    static Expected<std::unique_ptr<MicrophoneDaemon>, std::string> create(
        const std::filesystem::path& runtime);
    MicrophoneDaemon(const MicrophoneDaemon&) = delete;
    MicrophoneDaemon& operator=(const MicrophoneDaemon&) = delete;
    ~MicrophoneDaemon();

    /// Runs until SIGTERM or SIGINT, then stops I/O and withdraws the source.
    void run();

  private:
    struct Published {
        ListedDevice device;
        std::uint32_t module = 0;
    };

    MicrophoneDaemon(InstanceLock lock, std::filesystem::path fifo, platform::UniqueDescriptor signals,
                     platform::UniqueDescriptor wakeups);
    void wake();
    void keepConnected();
    void publish();
    void unpublish();
    void followSource();
    void startIo();
    void stopIo();

    InstanceLock lock_;
    std::filesystem::path fifo_;
    platform::UniqueDescriptor signals_;
    platform::UniqueDescriptor wakeups_;
    std::atomic<bool> deviceListChanged_{false};
    std::atomic<bool> fifoFailed_{false};
    DaemonHost host_;
    AudioServerPlugInDriverRef driver_ = nullptr;
    PulseSession pulse_;
    bool reportedNoServer_ = false;
    std::optional<Published> published_;
    std::unique_ptr<IoThread> io_;
};

/// Blocks SIGTERM and SIGINT in this thread and every thread it starts, so the loop takes them from a
/// signalfd; ignores SIGPIPE, so a FIFO without a reader is an error value.
void blockTerminationSignals();

/// Writes one line to the diagnostic output, prefixed with the program's name.
void logLine(const std::string& line);

}  // namespace vexilo::microphone
