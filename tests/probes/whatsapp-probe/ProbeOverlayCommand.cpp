#include <signal.h>

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "ProbeCommands.h"
#include "ProbeOptions.h"
#include "StandInRead.h"
#include "app/whatsapp/overlay-ui/TrayStatusItem.h"
#include "app/whatsapp/overlay-ui/WhatsAppDesktopProgram.h"
#include "app/whatsapp/overlay/OverlayController.h"
#include "app/whatsapp/overlay/OverlayStatusFile.h"
#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"
#include "app/widgets/WindowPlatform.h"

namespace vexilo::whatsapp::probe {

namespace {

/// The program's notices as lines on standard output, its status file as the program writes it.
struct PrintedNotices final : OverlayNotices {
    OverlayStatusFile statusFile{OverlayStatusFile::diagnosticURL()};
    void writeDiagnosticState(const OverlayController& controller) override { statusFile.write(controller); }
    void showQuotaNotice(const OverlayController&, const std::string&) override {}
    void orderQuotaOut() override {}
    void resetQuotaSignature() override {}
    void showAlert(const std::string& message) override { print("alert", message); }
    static void print(const char* key, const std::string& value) {
        std::cout << nlohmann::json{{key, value}}.dump(-1, ' ', false,
                                                       nlohmann::json::error_handler_t::replace)
                  << std::endl;
    }
};

/// Each row as [title, checked, enabled], a submenu's rows after it indented by two spaces.
void printMenu(const std::vector<OverlayMenuRow>& rows, const std::string& indent) {
    for (const auto& row : rows) {
        if (row.separator) {
            std::cout << indent << "-" << std::endl;
            continue;
        }
        std::cout << indent
                  << nlohmann::json::array({row.title, row.checked, row.enabled})
                         .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                  << std::endl;
        printMenu(row.children, indent + "  ");
    }
}

void handle(OverlayController& controller, const std::string& line) {
    if (line == "menu") {
        printMenu(controller.menuRows(), "");
    } else if (line == "tick") {
        controller.tick();
    } else if (line == "click") {
        controller.performPrimaryClick();
    } else if (line == "return") {
        const auto action = controller.prepareReturnAction();
        std::cout << (action ? "taken" : "passed") << std::endl;
        if (action)
            action();
    } else if (line == "preview") {
        controller.performSend(true);
    } else if (line.rfind("quota ", 0) == 0) {
        const auto words = line.substr(6);
        const auto space = words.find(' ');
        controller.updateQuota(words.substr(0, space) == "true",
                               space != std::string::npos && words.substr(space + 1) == "true");
    } else if (line == "quit-app") {
        controller.quitApp();
    } else if (line == "quit") {
        QCoreApplication::quit();
    } else {
        std::cout << "unknown command" << std::endl;
    }
}
}  // namespace

int runOverlayCommand(int argc, char** argv) {
    const auto options =
        vexilo::probe::ProbeOptions::parse(argc, argv, 2, {"--host", "--status-file"}, {"--standalone"});
    if (!options) {
        std::cerr
            << "usage: vexilo-whatsapp-probe overlay [--host P] [--status-file F] [--standalone]\n"
               "then lines on stdin: tick, click, return, preview, menu, quota TEXT VOICE, quit-app, quit\n";
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    const bool standalone = options->flag("--standalone");
    auto application = std::make_unique<QApplication>(argc, argv);
    // The program's own panel, visibility test, Return-key hook and menu tracker; the notices printed, and no
    // voice-message flow. WhatsApp is read with the probe's patient limits (StandInRead.h): the flow is what
    // is shown, not a race against the reads' own time-outs.
    auto& access = vexilo::probe::patientAccess();
    OverlayControllerParts program = programOverlayParts(access, widgets::WindowPlatform::desktop());
    OverlayControllerParts parts;
    parts.panel = std::move(program.panel);
    parts.visibility = std::move(program.visibility);
    parts.enterHook = std::move(program.enterHook);
    parts.menus = std::move(program.menus);
    parts.notices = std::make_unique<PrintedNotices>();
    if (standalone)
        parts.statusItem = std::make_unique<TrayStatusItem>();
    // A stand-in slowed by a busy machine may show the translation after the product's own five seconds.
    parts.sendConfirmationTime = vexilo::probe::kStandInLimit;
    // The bridge's host comes from the program's own "--host".
    OverlayController controller(WhatsAppDesktopPreferences::shared(), access, std::move(parts));

    std::string message;
    std::string reason;
    const auto printChanges = [&] {
        if (controller.lastMessage() != message)
            PrintedNotices::print("lastMessage", message = controller.lastMessage());
        if (controller.visibilityReason() != reason) {
            PrintedNotices::print("visibilityReason", reason = controller.visibilityReason());
        }
    };
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, printChanges);
    watch.start(20);
    controller.start(standalone);
    printChanges();
    std::thread([&controller, target = application.get()] {
        for (std::string line; std::getline(std::cin, line);) {
            QMetaObject::invokeMethod(
                target, [&controller, line] { handle(controller, line); }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(
            target, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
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
