/// \file
/// One run of the browser host for one request: started with exactly "--desktop-overlay", its standard input
/// and output our pipes, standard error the null device, no other descriptor of ours. Signalled through a
/// process descriptor, so a signal never reaches another process that reused the id.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "vexilo/platform/Expected.h"
#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::whatsapp {

class HostChild : public std::enable_shared_from_this<HostChild> {
  public:
    struct StartFailure {
        bool pipes = false;  ///< the pipes could not be made (else the start failed)
        int error = 0;       ///< errno
    };
    /// The running host, or why it could not be started.
    static Expected<std::shared_ptr<HostChild>, StartFailure> start(const std::filesystem::path& host);
    /// Ends the child if it still runs, and reaps it.
    ~HostChild();
    HostChild(const HostChild&) = delete;
    HostChild& operator=(const HostChild&) = delete;

    pid_t pid() const { return pid_; }
    /// SIGTERM, unless it was reaped already, and SIGKILL when it still runs two seconds later (a host that
    /// ignores the termination would otherwise keep the request's blocking read waiting). Any thread.
    void terminate();
    /// Writes all of `bytes` to its input (retrying short writes and interruptions); 0 or the errno.
    int write(const std::string& bytes);
    /// Exactly `count` bytes of its output; fewer when the output ended first. The errno of a failed read.
    Expected<std::string, int> read(std::size_t count);
    /// Closes both pipes, terminates the child and reaps it (killing it when it outlives the termination by
    /// two seconds). Worker thread only; once.
    void finish();

  private:
    HostChild(pid_t pid, platform::UniqueDescriptor process, platform::UniqueDescriptor input,
              platform::UniqueDescriptor output);
    void reap();

    pid_t pid_;
    platform::UniqueDescriptor process_;
    platform::UniqueDescriptor input_;
    platform::UniqueDescriptor output_;
    std::atomic<bool> reaped_{false};
    std::atomic<bool> killWatched_{false};
};

}  // namespace vexilo::whatsapp
