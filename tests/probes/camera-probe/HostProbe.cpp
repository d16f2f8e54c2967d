/// \file
/// vexilo-camera-host-probe --device-file F --client PATH [--socket S]: the camera host with a plain file as
/// its device (each frame's BGRA bytes written over F at offset 0) and PATH as the one client program it
/// admits. Prints {"tick": "frame"|"placeholder", "uptime": ns} per tick until SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "LinuxCameraHost.h"
#include "ProbeOptions.h"
#include "QuitSignals.h"
#include "vexilo/camera/CameraExtensionMain.h"

namespace {

using namespace vexilo;

bool isPlaceholder(const media::PixelBuffer& picture) {
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.row(y);
        for (int x = 0; x < picture.width; ++x) {
            if (row[x * 4] != 0 || row[x * 4 + 1] != 0 || row[x * 4 + 2] != 0 || row[x * 4 + 3] != 0xFF) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = probe::ProbeOptions::parse(argc, argv, 1, {"--device-file", "--client", "--socket"},
                                                    {}, {"--device-file", "--client"});
    if (!options) {
        std::fprintf(stderr, "usage: vexilo-camera-host-probe --device-file F --client PATH [--socket S]\n");
        return 2;
    }
    const sigset_t quitting = camera::blockQuitSignals();

    camera::LinuxCameraHost::Options hostOptions = camera::LinuxCameraHost::installed();
    if (const auto socket = options->text("--socket")) {
        hostOptions.socketPath = *socket;
    }
    hostOptions.authorizedClient = *options->text("--client");
    const std::string deviceFile = *options->text("--device-file");
    hostOptions.openDevice =
        [deviceFile]() -> Expected<std::unique_ptr<camera::VideoOutputDevice>, std::string> {
        auto device = camera::FileVideoDevice::open(deviceFile);
        if (!device) {
            return Unexpected(device.error());
        }
        return std::unique_ptr<camera::VideoOutputDevice>(std::move(*device));
    };
    const auto& clock = platform::MonotonicHostClock::shared();
    hostOptions.onSent = [&clock](const camera::SampleBuffer& sample) {
        const nlohmann::json line = {{"tick", isPlaceholder(*sample.image) ? "placeholder" : "frame"},
                                     {"uptime", clock.now()}};
        std::printf("%s\n", line.dump().c_str());
        std::fflush(stdout);
    };
    camera::LinuxCameraHost host(std::move(hostOptions));
    return camera::CameraExtensionMain::main(host, [&host, &quitting] {
        int signal = 0;
        sigwait(&quitting, &signal);
        host.stop();
        return 0;
    });
}
