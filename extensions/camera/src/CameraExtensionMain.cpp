/// \file
/// Registration and the run loop of the camera program.
#include "vexilo/camera/CameraExtensionMain.h"

#include <cstdio>

#include "vexilo/camera/TranslatorProvider.h"

namespace vexilo::camera {

int CameraExtensionMain::main(CameraHost& host, const std::function<int()>& runLoop) {
    auto provider = TranslatorProvider::create(host);
    if (!provider) {
        std::fprintf(stderr, "%s\n", provider.error().message().c_str());
        return 1;
    }
    return runLoop();
}

}  // namespace vexilo::camera
