/// \file
/// The driver's host in vexilo-microphone: storage in the preferences store "app.vexilo.microphone", and
/// notifications, of which only a change of the plug-in's device list matters here.
#pragma once

#include <functional>

#include "vexilo/microphone/DriverInterface.h"
#include "vexilo/platform/PreferencesStore.h"

namespace vexilo::microphone {

class DaemonHost : public AudioServerPlugInHostInterface {
  public:
    /// `deviceListChanged` runs on whichever thread the driver announces from; it must only signal.
    DaemonHost(platform::PreferencesStore store, std::function<void()> deviceListChanged);
    DaemonHost(const DaemonHost&) = delete;
    DaemonHost& operator=(const DaemonHost&) = delete;

  private:
    // The host interface hands its operations a const host; storage writes are still writes.
    mutable platform::PreferencesStore store_;
    std::function<void()> deviceListChanged_;
};

}  // namespace vexilo::microphone
