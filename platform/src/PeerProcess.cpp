/// \file
/// Socket peers through SO_PEERCRED, /proc/<pid>/exe and a pidfd.
#include "vexilo/platform/PeerProcess.h"

#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace vexilo::platform {
namespace {

// Debian 12's glibc has no wrappers for these yet.
int pidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}
int pidfdSendSignal(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

}  // namespace

std::optional<PeerProcess> PeerProcess::ofSocket(int descriptor) {
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid <= 0) {
        return std::nullopt;
    }
    UniqueDescriptor pidfd(pidfdOpen(peer.pid));
    if (!pidfd.valid()) {
        return std::nullopt;
    }
    return PeerProcess(peer.uid, peer.pid, std::move(pidfd));
}

bool PeerProcess::isOurs(const std::filesystem::path& executable) const {
    if (uid_ != ::geteuid()) {
        return false;
    }
    std::error_code error;
    const auto running = std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", error);
    if (error || running != executable) {
        return false;
    }
    // Read after the link: if the first process had exited, the link may have named a successor.
    return alive();
}

bool PeerProcess::alive() const {
    return pidfdSendSignal(pidfd_.get(), 0) == 0;
}

bool PeerProcess::signal(int signal) const {
    return pidfdSendSignal(pidfd_.get(), signal) == 0;
}

std::filesystem::path ownExecutable() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

}  // namespace vexilo::platform
