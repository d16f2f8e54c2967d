/// \file
/// The account folder is read before every command, so a sign-in or sign-out in another part of the
/// application takes effect at the next command.
#include "app/session/AccountScopedCoreBridge.h"

#include "account/cache/SharedTranslationCache.h"

namespace vexilo::session {

Expected<nlohmann::json, SessionError> AccountScopedCoreBridge::command(const nlohmann::json& command) {
    auto folder = account::SharedTranslationCache::accountDirectory();
    if (!bridge_ || folder != scope_) {
        auto opened = CoreBridge::open(folder / "conversations.sqlite3", functions_);
        if (!opened) {
            return Unexpected(opened.error());
        }
        bridge_ = std::move(opened).value();
        scope_ = std::move(folder);
    }
    return bridge_->command(command);
}

}  // namespace vexilo::session
