/// \file
/// vexilo-browser-voice-probe SUBCOMMAND [options]: test-only runs of the browser voice messages against a
/// real or loopback provider, one JSON line per observation. Never installed.
#include <QCoreApplication>
#include <QTimer>
#include <iostream>
#include <stdexcept>

#include "BrowserVoiceProbe.h"

namespace {

using vexilo::probe::ProbeOptions;

// Printed to standard error when the subcommand is unknown or its options fail to parse.
constexpr char kUsage[] =
    "usage: vexilo-browser-voice-probe translate --endpoint URL --ca FILE --workspace W --region R --key K "
    "--model M --style S --pcm FILE [--out WAV] [--cancel-after S]\n"
    "       vexilo-browser-voice-probe voice --endpoint URL --ca FILE --workspace W --region R --key K "
    "--model M "
    "< lines\n";

QCoro::Task<> run(bool translate, ProbeOptions options) {
    // Stays 2, the usage status, when a subcommand throws std::invalid_argument, for example for
    // an unreadable --pcm or a --ca with no certificate.
    int status = 2;
    try {
        auto running = translate ? vexilo::probe::runTranslate(std::move(options))
                                 : vexilo::probe::runVoice(std::move(options));
        status = co_await std::move(running);
    } catch (const std::invalid_argument& error) {
        std::cerr << "vexilo-browser-voice-probe: " << error.what() << "\n";
    }
    QCoreApplication::exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const std::string command = argc >= 2 ? argv[1] : "";
    auto valued = vexilo::probe::credentialOptions();
    // Both subcommands require the credential options except --endpoint and --ca; translate adds
    // --style and --pcm, while --out and --cancel-after stay optional.
    std::set<std::string> required = {"--workspace", "--region", "--key", "--model"};
    if (command == "translate") {
        valued.insert({"--style", "--pcm", "--out", "--cancel-after"});
        required.insert({"--style", "--pcm"});
    }
    auto options = command == "translate" || command == "voice"
                       ? ProbeOptions::parse(argc, argv, 2, valued, {}, required)
                       : std::nullopt;
    if (!options) {
        std::cerr << kUsage;
        return 2;
    }
    // Deferred until exec() runs, so QCoreApplication::exit in run ends that loop; the lambda
    // takes options by reference, which stays valid because main's frame outlives the loop.
    QTimer::singleShot(0, &application, [&] { run(command == "translate", std::move(*options)); });
    return application.exec();
}
