/// \file
/// The application's only way into the core engine: one engine on one conversation database, commands in
/// and replies out as JSON values.
#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/session/CoreFunctions.h"
#include "app/session/SessionError.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::session {

/// Owns one engine handle and closes it when it goes. A main-thread object without a lock: its owner issues
/// one command at a time and never shares it with another thread.
class CoreBridge {
  public:
    /// Creates the folder of `database` (an absolute path) and its missing parents with mode 0700 (an
    /// existing folder is taken as it is), then opens an engine on the file.
    static Expected<CoreBridge, SessionError> open(const std::filesystem::path& database,
                                                   CoreFunctions functions = CoreFunctions::engine());

    /// Runs one command, such as {"op":"snapshot"}, and returns the engine's reply object. Fails when the
    /// command cannot be written as JSON text (text that is not UTF-8, a NaN or infinite number; the engine
    /// is then not called), when the reply is missing or unreadable, or when the engine refuses the command
    /// ("ok" false).
    Expected<nlohmann::json, SessionError> command(const nlohmann::json& command);

  private:
    using Handle = std::unique_ptr<vx_engine, void (*)(vx_engine*)>;

    CoreBridge(CoreFunctions functions, Handle engine) : functions_(functions), engine_(std::move(engine)) {}

    CoreFunctions functions_;
    Handle engine_;  // never null
};

}  // namespace vexilo::session
