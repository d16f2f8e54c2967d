/// \file
/// vexilo-provider-probe SUBCOMMAND [options]: test-only checks of the provider layer against a real or
/// loopback provider, one JSON line per observation. Never installed.
#include <QCoreApplication>
#include <QTimer>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>

#include "ChannelCommand.h"
#include "DetectCommand.h"
#include "TransportCommand.h"

namespace {

using Command = std::function<QCoro::Task<int>(std::vector<std::string>)>;

// A function-local static, built once on first use. Its keys are the subcommand names matched
// against argv[1].
const std::map<std::string, Command>& commands() {
    static const std::map<std::string, Command> table = {{"channel", vexilo::probe::runChannel},
                                                         {"detect", vexilo::probe::runDetect},
                                                         {"transport", vexilo::probe::runTransport}};
    return table;
}

QCoro::Task<> run(const Command& command, std::vector<std::string> arguments) {
    // Starts at 2, so a bad-option failure exits with the same status as the usage message.
    // Exceptions of other types are not caught here.
    int status = 2;
    try {
        // Both the call and the await sit inside the try, so std::invalid_argument is caught
        // whether the command throws it at once or when awaited.
        auto running = command(std::move(arguments));
        status = co_await std::move(running);
    } catch (const std::invalid_argument& error) {
        std::cerr << "vexilo-provider-probe: " << error.what() << "\n";
    }
    // Ends application.exec() in main, which then returns this status.
    QCoreApplication::exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // Checking argc first avoids reading argv[1] when no subcommand is given.
    const auto found = argc >= 2 ? commands().find(argv[1]) : commands().end();
    if (found == commands().end()) {
        std::cerr
            << "usage: vexilo-provider-probe channel --endpoint URL --ca FILE --workspace W --region R "
               "--key K --model M --target T [--speech] [--clone] [--preset NAME] [--expires-at UNIX] "
               "[--renew-key K2] [--pcm FILE] [--chunk BYTES] [--interval-ms MS] [--linger S]\n"
               "       vexilo-provider-probe transport --endpoint URL --ca FILE --workspace W --region R "
               "--key K --model M --settings JSON [--expires-at UNIX] [--renew-key K2] [--fallback-key K3] "
               "[--local-pcm FILE] [--remote-pcm FILE] [--chunk BYTES] [--interval-ms MS] [--linger S]\n"
               "       vexilo-provider-probe detect < events\n";
        return 2;
    }
    std::vector<std::string> arguments(argv + 2, argv + argc);
    // singleShot(0) runs the command only once exec has started the event loop, so
    // QCoreApplication::exit reaches a running loop. `found` and `arguments` are captured by
    // reference and live in main's frame until exec returns.
    QTimer::singleShot(0, &application, [&] { run(found->second, std::move(arguments)); });
    return application.exec();
}
