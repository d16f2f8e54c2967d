/// \file
/// Where the machine's stable identifier comes from; the account client binds a device to it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vexilo::platform {

class MachineIdSource {
  public:
    virtual ~MachineIdSource() = default;
    /// The raw machine identifier text, or nothing when the machine has none.
    virtual std::optional<std::string> machineId() const = 0;
};

/// The systemd/D-Bus machine identifier: the first of /etc/machine-id and /var/lib/dbus/machine-id that holds
/// a non-empty first line.
class MachineIdFile final : public MachineIdSource {
  public:
    MachineIdFile();
    explicit MachineIdFile(std::vector<std::filesystem::path> candidates);
    std::optional<std::string> machineId() const override;

  private:
    std::vector<std::filesystem::path> candidates_;
};

}  // namespace vexilo::platform
