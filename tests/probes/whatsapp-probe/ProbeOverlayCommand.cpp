#include <signal.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "ProbeCommands.h"
#include "ProbeOptions.h"
#include "app/whatsapp/overlay/OverlayController.h"
#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"

namespace vexilo::whatsapp::probe {

namespace {
using platform::desktop::ScreenRect;

// Stand-ins for the parts the program gets from the overlay's views until they are built: a panel that only
// keeps its state, a button always exposed, a key hook that runs (Return comes from stdin here), no menus.
struct ProbePanel final : OverlayButtonPanel {
    bool ready = false;
    ScreenRect frameValue;
    bool visible = false;
    bool sendReady() const override { return ready; }
    void setSendReady(bool value) override { ready = value; }
    void setBusy(bool) override {}
    void setAuto(bool) override {}
    void setToolTip(const std::string&) override {}
    void setAccessibilityLabel(const std::string&) override {}
    ScreenRect frame() const override { return frameValue; }
    void setFrame(const ScreenRect& frame) override { frameValue = frame; }
    bool isVisible() const override { return visible; }
    void orderFront() override { visible = true; }
    void orderOut() override { visible = false; }
    std::uint32_t windowNumber() const override { return 0; }
    double primaryScreenHeight() const override { return 0; }
};

struct ExposedPlacement final : OverlayPlacementReader {
    OverlayButtonPlacement readPlacement(pid_t, const ScreenRect&, const ScreenRect&, std::uint32_t, bool) override {
        return {"exposed", false};
    }
};

struct ProbeKeyHook final : OverlayKeyHook {
    bool active = false;
    bool start() override { return active = true; }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    void setCapture(Provider) override {}
    void setCancel(Provider) override {}
    void setDidChange(std::function<void()>) override {}
    void setDidType(std::function<void()>) override {}
    void setDidTripleOption(std::function<void()>) override {}
};

struct NoMenus final : OverlayMenuTracking {
    void start() override {}
    void stop() override {}
    bool isActive() const override { return false; }
    void setOnEnd(std::function<void()>) override {}
};

struct PrintedNotices final : OverlayNotices {
    void writeDiagnosticState(const OverlayController&) override {}
    void showQuotaNotice(const OverlayController&, const std::string&) override {}
    void orderQuotaOut() override {}
    void resetQuotaSignature() override {}
    void showAlert(const std::string& message) override { print("alert", message); }
    static void print(const char* key, const std::string& value) {
        std::cout << nlohmann::json{{key, value}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                  << std::endl;
    }
};

void handle(OverlayController& controller, const std::string& line) {
    if (line == "tick") {
        controller.tick();
    } else if (line == "click") {
        controller.performPrimaryClick();
    } else if (line == "return") {
        const auto action = controller.prepareReturnAction();
        std::cout << (action ? "taken" : "passed") << std::endl;
        if (action) action();
    } else if (line == "preview") {
        controller.performSend(true);
    } else if (line.rfind("quota ", 0) == 0) {
        const auto words = line.substr(6);
        const auto space = words.find(' ');
        controller.updateQuota(words.substr(0, space) == "true", space != std::string::npos && words.substr(space + 1) == "true");
    } else if (line == "quit") {
        QCoreApplication::quit();
    } else {
        std::cout << "unknown command" << std::endl;
    }
}
}  // namespace

int runOverlayCommand(int argc, char** argv) {
    const auto options = vexilo::probe::ProbeOptions::parse(argc, argv, 2, {"--host", "--status-file"});
    if (!options) {
        std::cerr << "usage: vexilo-whatsapp-probe overlay [--host P] [--status-file F]\n"
                     "then lines on stdin: tick, click, return, preview, quota TEXT VOICE, quit\n";
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    QCoreApplication application(argc, argv);
    OverlayControllerParts parts;
    parts.panel = std::make_unique<ProbePanel>();
    parts.visibility = std::make_unique<ExposedPlacement>();
    parts.enterHook = std::make_unique<ProbeKeyHook>();
    parts.menus = std::make_unique<NoMenus>();
    parts.notices = std::make_unique<PrintedNotices>();
    // The bridge's host comes from the program's own "--host".
    OverlayController controller(WhatsAppDesktopPreferences::shared(), WhatsAppAccess::shared(), std::move(parts));

    std::string message;
    std::string reason;
    const auto printChanges = [&] {
        if (controller.lastMessage() != message) PrintedNotices::print("lastMessage", message = controller.lastMessage());
        if (controller.visibilityReason() != reason) {
            PrintedNotices::print("visibilityReason", reason = controller.visibilityReason());
        }
    };
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, printChanges);
    watch.start(20);
    controller.start(false);
    printChanges();
    std::thread([&controller, &application] {
        for (std::string line; std::getline(std::cin, line);) {
            QMetaObject::invokeMethod(&application, [&controller, line] { handle(controller, line); }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(&application, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    }).detach();
    QCoreApplication::exec();
    controller.stop();
    printChanges();
    // The accessibility worker and the stdin reader stay with the process; leave without static destructors.
    std::cout.flush();
    std::fflush(stdout);
    std::_Exit(0);
}

}  // namespace vexilo::whatsapp::probe
