/// \file
/// The system's store for secrets (the device identity lives there): one item per service and account name,
/// bound to this user, never a plain file.
#pragma once

#include <QCoro/QCoroTask>
#include <optional>
#include <string>

#include "vexilo/platform/Expected.h"

namespace vexilo::platform {

/// A failed store operation; also what a missing Secret Service gives, since there is no plain-file fallback.
struct SecretStoreError {
    /// The backend's own status number, for error texts.
    int status = 0;
    /// The backend's own explanation, for diagnostics (never the secret).
    std::string message;
};

class SecretStore {
  public:
    virtual ~SecretStore() = default;
    /// The item's data, or nothing when there is no such item.
    virtual QCoro::Task<Expected<std::optional<std::string>, SecretStoreError>> read(std::string service,
                                                                                     std::string account) = 0;
    /// Creates or replaces the item's data.
    virtual QCoro::Task<Expected<void, SecretStoreError>> write(std::string service, std::string account,
                                                                std::string data) = 0;
};

/// The freedesktop Secret Service (GNOME Keyring, KWallet) through QtKeychain; its insecure plain-file
/// fallback stays off. Jobs run on the calling thread's event loop.
class SecretServiceStore final : public SecretStore {
  public:
    QCoro::Task<Expected<std::optional<std::string>, SecretStoreError>> read(std::string service,
                                                                             std::string account) override;
    QCoro::Task<Expected<void, SecretStoreError>> write(std::string service, std::string account,
                                                        std::string data) override;
};

}  // namespace vexilo::platform
