/*
 * Runs the probe's translate, recognize and voice commands, each as one request through an
 * OverlayTranslationBridge. runBridgeCommand reads three fixed words after the command, an
 * optional message ID for recognize, and then --host and --timeout. It starts the request on a Qt
 * event loop, and the completion hands its result to report and ends the loop with the resulting
 * status. The process then leaves through _Exit.
 */
#include <signal.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ProbeCommands.h"
#include "ProbeOptions.h"
#include "app/whatsapp/overlay/OverlayController.h"

namespace vexilo::whatsapp::probe {

namespace {
using nlohmann::json;

template <class T>
using Result = Expected<T, OverlayRequestError>;

json asJson(const std::string& text) {
    return {{"text", text}};
}
json asJson(const OverlayRecognizedVoice& voice) {
    return {{"original", voice.original}, {"translation", voice.translation}, {"target", voice.target}};
}
json asJson(const OverlayTranslatedVoice& voice) {
    return {{"original", voice.original},
            {"text", voice.text},
            {"language", voice.language},
            {"audioURL", voice.audioURL.string()}};
}

/// Prints the outcome once the completion arrived; the exit status.
template <class T>
int report(const std::optional<Result<T>>& result) {
    // Empty means no completion arrived; the exit status is 1.
    if (!result)
        return 1;
    // Success prints the value as one JSON line, with invalid UTF-8 replaced.
    if (*result) {
        std::cout << asJson(result->value()).dump(-1, ' ', false, json::error_handler_t::replace)
                  << std::endl;
        return 0;
    }
    std::cout << result->error().description() << std::endl;
    // A failure prints its description, and then its code on a second line when it has one.
    if (const auto* failure = result->error().failure(); failure && failure->code)
        std::cout << *failure->code << std::endl;
    return 1;
}

int usage() {
    std::cerr << "usage: vexilo-whatsapp-probe translate TEXT CHAT LANG | recognize WAV CHAT LANG [ID] | "
                 "voice WAV CHAT LANG [--host P] [--timeout S]\n";
    return 2;
}
}  // namespace

bool isBridgeCommand(std::string_view name) {
    return name == "translate" || name == "recognize" || name == "voice";
}

int runBridgeCommand(int argc, char** argv) {
    const std::string command = argv[1];
    if (argc < 5)
        return usage();
    const std::string subject = argv[2];
    const std::string chat = argv[3];
    const std::string language = argv[4];
    int first = 5;
    std::optional<std::string> messageID;
    // Only recognize takes a fifth word as a message ID, and only when it does not start with
    // "--". For example, recognize a.wav chat en --timeout 5 leaves the ID unset.
    if (command == "recognize" && argc > first && std::string_view(argv[first]).substr(0, 2) != "--") {
        messageID = argv[first++];
    }
    const auto options = vexilo::probe::ProbeOptions::parse(argc, argv, first, {"--host", "--timeout"});
    if (!options)
        return usage();
    // --timeout defaults to the bridge's own default seconds; an empty result from positive means
    // bad usage.
    const auto timeout = options->positive("--timeout", OverlayTranslationBridge::kDefaultTimeoutSeconds);
    if (!timeout)
        return usage();

    // With SIGPIPE ignored, a closed output pipe makes writes fail instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    QCoreApplication application(argc, argv);
    OverlayTranslationBridge bridge(options->text("--host").value_or(OverlayController::hostURL().string()),
                                    *timeout);
    // Stays 1 if the loop ends without a completion.
    int status = 1;
    // finish wraps the result in an optional, so report treats it as arrived, then ends the loop
    // with that status.
    const auto finish = [&](auto result) {
        status = report(std::optional(std::move(result)));
        QCoreApplication::exit(status);
    };
    if (command == "translate") {
        bridge.translate(subject, chat, language,
                         [&](Result<std::string> result) { finish(std::move(result)); });
    } else if (command == "recognize") {
        bridge.recognize(subject, chat, language, messageID,
                         [&](Result<OverlayRecognizedVoice> result) { finish(std::move(result)); });
    } else {
        bridge.voice(subject, chat, language,
                     [&](Result<OverlayTranslatedVoice> result) { finish(std::move(result)); });
    }
    QCoreApplication::exec();
    // The request's time-out ends at the event loop's next turn, which does not come; leave as the other
    // commands do.
    std::fflush(stdout);
    std::cout.flush();
    // _Exit skips destructors and stdio flushing, which is why both streams are flushed before it.
    std::_Exit(status);
}

}  // namespace vexilo::whatsapp::probe
