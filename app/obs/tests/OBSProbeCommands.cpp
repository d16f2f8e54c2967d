/// \file
/// The probe's layout and request commands.
#include <QCoreApplication>
#include <iostream>
#include <iterator>

#include "OBSProbe.h"
#include "app/obs/OBSCaptionLayout.h"

namespace vexilo::obs::probe {
namespace {

// Connects, sends the one request and disconnects before looking at the reply. A connect or
// request failure prints to stderr and exits the event loop with 1; success prints the response
// data and exits with 0.
QCoro::Task<> runRequest(OBSSession& session, RequestArguments arguments) {
    const auto connected = co_await session.connect(arguments.port, arguments.password);
    if (!connected) {
        std::cerr << connected.error().description() << '\n';
        QCoreApplication::exit(1);
        co_return;
    }
    const Reply reply = co_await session.request(arguments.requestType, arguments.requestData);
    session.disconnect();
    if (!reply) {
        std::cerr << reply.error().description() << '\n';
        QCoreApplication::exit(1);
        co_return;
    }
    printLine(*reply);
    QCoreApplication::exit(0);
}

}  // namespace

int layout() {
    // Reads all of standard input as the scene.
    const std::string scene{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    const auto laidOut = captionLayout(scene);
    if (!laidOut) {
        printLine({{"error", laidOut.error().description()}});
        return 1;
    }
    printLine({{"text", laidOut->text},
               {"x", laidOut->x},
               {"y", laidOut->y},
               {"fontSize", laidOut->fontSize},
               {"color", laidOut->color},
               {"textSettings", textSettings(laidOut->text, laidOut->fontSize, laidOut->color)}});
    return 0;
}

void request(OBSSession& session, RequestArguments arguments) {
    // The returned task is not kept, and the command's end is signalled only through
    // QCoreApplication::exit.
    runRequest(session, std::move(arguments));
}

}  // namespace vexilo::obs::probe
