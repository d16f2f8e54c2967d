/// \file
/// Loads the web engine's library (MembershipWebEngine.h) on first use, on the GUI thread.
#pragma once

#include <memory>

#include "app/account-ui/MembershipWebEngine.h"

namespace vexilo::accountui {

/// A new engine part, or none (after a warning on standard error) when the library cannot be loaded. The
/// first call shares an OpenGL context for the web engine, as Qt WebEngine needs before it loads, unless the
/// process already has one (a program linked with Qt WebEngine gets it when its application is made).
std::unique_ptr<MembershipWebEngine> makeMembershipWebEngine(MembershipWebEngine::Hooks hooks);

}  // namespace vexilo::accountui
