/// \file
/// The process-wide weak reference to the one session controller: the controller factory registers it once
/// the core answered its first request; the application delegate, the updater's before-install hook and the
/// account state read it afresh each time. It never keeps the controller alive.
#pragma once

namespace vexilo::session {

class NativeAppController;

/// The registered controller while it exists, else null. Main thread only.
NativeAppController* registeredController();
/// Replaces the reference; null empties it. Main thread only.
void registerController(NativeAppController* controller);

}  // namespace vexilo::session
