/// \file
/// The major version of the running operating system, which a release names as the lowest it runs on.
#pragma once

#include <cstdint>
#include <filesystem>

namespace vexilo::platform {

class OperatingSystemVersion {
  public:
    virtual ~OperatingSystemVersion() = default;
    /// The major version number; 0 when it cannot be told.
    virtual std::int64_t majorVersion() const = 0;
};

/// The distribution's release: the major part of VERSION_ID in os-release (12 for Debian 12, 22 for
/// "22.04"); 0 when the file or the key is missing or the value does not start with digits.
class OsReleaseFile final : public OperatingSystemVersion {
  public:
    explicit OsReleaseFile(std::filesystem::path file = "/etc/os-release") : file_(std::move(file)) {}
    std::int64_t majorVersion() const override;

  private:
    std::filesystem::path file_;
};

}  // namespace vexilo::platform
