/// \file
/// The process at the other end of a Unix socket, held through a pidfd opened when it was seen, so that a
/// process identifier reused after the peer exited is never taken for the peer. Stands in for code-signing
/// checks: a peer is trusted when it runs as our user from the expected executable.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::platform {

class PeerProcess {
  public:
    /// The peer of the connected socket `descriptor` (SO_PEERCRED) with a pidfd for it; nothing when the
    /// credentials cannot be read or the process is already gone.
    static std::optional<PeerProcess> ofSocket(int descriptor);

    uid_t uid() const { return uid_; }
    pid_t pid() const { return pid_; }

    /// Whether the peer runs as the calling user from exactly `executable` (as /proc/<pid>/exe names it) and
    /// is still the process first seen.
    bool isOurs(const std::filesystem::path& executable) const;
    /// Whether the process first seen is still running.
    bool alive() const;
    /// Sends `signal` to the process first seen, never to a successor with its identifier; false with errno.
    bool signal(int signal) const;

  private:
    PeerProcess(uid_t uid, pid_t pid, UniqueDescriptor pidfd)
        : uid_(uid), pid_(pid), pidfd_(std::move(pidfd)) {}

    uid_t uid_;
    pid_t pid_;
    UniqueDescriptor pidfd_;
};

/// The running program's own executable (/proc/self/exe).
std::filesystem::path ownExecutable();

}  // namespace vexilo::platform
