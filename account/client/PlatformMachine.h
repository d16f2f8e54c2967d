/// \file
/// The machine identifier that binds an account to this computer: "mac-" and the SHA-256 of a fixed prefix
/// and the machine's identifier in lower case, computed once and then kept.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "account/client/PlatformError.h"
#include "vexilo/platform/Expected.h"
#include "vexilo/platform/MachineIdSource.h"

namespace vexilo::account {

class PlatformMachine {
public:
    /// Reads `source` once, on the first call of identifier().
    explicit PlatformMachine(std::unique_ptr<const platform::MachineIdSource> source);

    /// The process-wide instance, reading /etc/machine-id (or D-Bus's copy).
    static PlatformMachine& shared();

    /// The 68-character identifier, or "machine_identifier_unavailable" when the machine has none (then for
    /// the rest of this object's life). Safe to call from any thread.
    Expected<std::string, PlatformError> identifier() const;

    /// The identifier formed from a raw machine identifier.
    static std::string identifierFor(std::string_view machineId);

private:
    std::unique_ptr<const platform::MachineIdSource> source_;
    mutable std::once_flag once_;
    mutable std::optional<std::string> identifier_;
};

}  // namespace vexilo::account
