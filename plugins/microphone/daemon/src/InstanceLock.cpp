/// \file
/// The per-user lock through flock.
#include "InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "vexilo/platform/ErrorText.h"
#include "vexilo/platform/Paths.h"

namespace vexilo::microphone {

Expected<InstanceLock, std::string> InstanceLock::acquire(const std::filesystem::path& file) {
    // The folder also holds the ring and the source's pipe: nobody else may write it.
    if (auto folder = platform::createRuntimeDirectories(file.parent_path()); !folder) {
        return Unexpected(folder.error());
    }
    platform::UniqueDescriptor descriptor(
        ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!descriptor.valid()) {
        return Unexpected(std::string("cannot open ") + file.string() + ": " + platform::errorText(errno));
    }
    if (::flock(descriptor.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return Unexpected(std::string("another vexilo-microphone is already running for this user"));
        }
        return Unexpected(std::string("cannot lock ") + file.string() + ": " + platform::errorText(errno));
    }
    return InstanceLock(std::move(descriptor));
}

}  // namespace vexilo::microphone
