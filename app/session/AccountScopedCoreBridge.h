/// \file
/// The core bridge of whichever account is signed in: one engine on the current account folder's
/// "conversations.sqlite3", reopened when the folder changes between two commands.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/session/CoreBridge.h"

namespace vexilo::session {

/// A main-thread object without a lock, owned by whoever issues the session's core commands one at a time.
/// Switching accounts closes the previous engine and with it its phase, epoch and turns.
class AccountScopedCoreBridge {
  public:
    explicit AccountScopedCoreBridge(CoreFunctions functions = CoreFunctions::engine())
        : functions_(functions) {}

    /// Reads the account folder, opens its engine when the folder differs from the open one's, and runs the
    /// command there. When the new engine cannot be opened the previous one stays open but unused, and every
    /// command tries again.
    Expected<nlohmann::json, SessionError> command(const nlohmann::json& command);

  private:
    CoreFunctions functions_;
    std::filesystem::path scope_;  // the account folder the bridge was opened for
    std::optional<CoreBridge> bridge_;
};

}  // namespace vexilo::session
