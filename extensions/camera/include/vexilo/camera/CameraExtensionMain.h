/// \file
/// The camera program's entry: registers the provider, its device and streams with the host, then runs the
/// host's loop. A registration that fails prints its message on stderr and ends the program with 1.
#pragma once

#include <functional>

#include "vexilo/camera/CameraHost.h"

namespace vexilo::camera {

class CameraExtensionMain {
  public:
    CameraExtensionMain() = delete;
    /// Returns what `runLoop` returns once the camera is registered, or 1 when registration failed.
    static int main(CameraHost& host, const std::function<int()>& runLoop);
};

}  // namespace vexilo::camera
