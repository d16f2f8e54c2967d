/// \file
/// vexilo-camera: publishes the camera on the v4l2loopback device "Vexilo Camera" and serves the main
/// application's frames on the camera socket until SIGTERM or SIGINT.
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "LinuxCameraHost.h"
#include "QuitSignals.h"
#include "vexilo/camera/CameraExtensionMain.h"

int main(int argc, char** argv) {
    const sigset_t quitting = vexilo::camera::blockQuitSignals();

    QCoreApplication application(argc, argv);
    vexilo::camera::LinuxCameraHost host(vexilo::camera::LinuxCameraHost::installed());
    return vexilo::camera::CameraExtensionMain::main(host, [&host, &quitting] {
        const int signalDescriptor = ::signalfd(-1, &quitting, SFD_CLOEXEC);
        QSocketNotifier notifier(signalDescriptor, QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
        const int status = QCoreApplication::exec();
        host.stop();
        ::close(signalDescriptor);
        return status;
    });
}
