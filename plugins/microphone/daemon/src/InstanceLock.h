/// \file
/// One vexilo-microphone per user: an exclusive lock on a file in the user's runtime folder, held for the
/// life of the process and released by the system when it ends, however it ends.
#pragma once

#include <filesystem>
#include <string>

#include "vexilo/platform/Expected.h"
#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::microphone {

class InstanceLock {
  public:
    /// Takes the lock at `file`, creating the file (0600) and its folder (0700). The error is a sentence
    /// saying why, for the log.
    static Expected<InstanceLock, std::string> acquire(const std::filesystem::path& file);

  private:
    explicit InstanceLock(platform::UniqueDescriptor descriptor) : descriptor_(std::move(descriptor)) {}
    platform::UniqueDescriptor descriptor_;
};

}  // namespace vexilo::microphone
