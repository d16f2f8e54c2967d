/// \file
/// Serves the bridge as the user running this program, with a handler that answers {"ok": true}. Prints
/// "ready" once it has answered a request of its own user, then serves until killed (at most 60 seconds).
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <thread>

#include "account/bridge/PlatformAppBridge.h"
#include "account/bridge/PlatformBridgeClient.h"

int main(int argc, char** argv) {
    using namespace vexilo::account;
    QCoreApplication application(argc, argv);
    PlatformAppBridge bridge(&application, [](nlohmann::json) -> QCoro::Task<nlohmann::json> {
        co_return nlohmann::json{{"ok", true}, {"result", nlohmann::json::object()}};
    });
    if (auto started = bridge.start(); !started) {
        std::printf("failed %s\n", started.error().description().c_str());
        return 1;
    }
    std::thread selfCheck([&application] {
        const bool answered =
            PlatformBridgeClient::exchange(
                PlatformBridgeClient::request("status", nlohmann::json::object(), std::nullopt))
                .hasValue();
        QMetaObject::invokeMethod(&application, [answered] {
            std::printf(answered ? "ready\n" : "failed self-check\n");
            std::fflush(stdout);
        });
    });
    QTimer::singleShot(60'000, &application, &QCoreApplication::quit);
    const int status = application.exec();
    selfCheck.join();
    return status;
}
