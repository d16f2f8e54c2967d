/// \file
/// vexilo-audio-probe: audio capture, call activity and the speech outputs from the command line, for tests
/// against a private audio server.
///   list-mics                         prints the physical microphones as a JSON array of {"id","name"}
///   capture-mic [--id ID] --seconds S writes S seconds of "local" audio (16 kHz mono s16le) to stdout
///   capture-app --app VALUE --seconds S [--id MIC]
///                                     captures the microphone and the call application VALUE for S seconds:
///                                     the "remote" audio to stdout, each status text to stderr as a line
///                                     when it comes, then the line "local <bytes> remote <bytes>" to stderr
///   activity BUNDLE                   prints whether the application BUNDLE records: true, false or none
///   call-output --rate R [--packet-bytes B] [--burst] [--linger S]
///   preview --rate R [--packet-bytes B] [--burst] [--linger S]
///                                     plays s16le mono at R from stdin through the call output or the speech
///                                     preview in packets of B bytes (default 100 ms), paced in real time or
///                                     all at once; S seconds later (default 1) stops and waits for the
///                                     output's queued work. Each status text is printed as one line.
/// Exit status: 0 done, 1 the capture did not start (its description on stderr), 2 bad usage.
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "SpeechOutputCommand.h"
#include "app/media/NativeMedia.h"
#include "app/session/CallActivityMonitor.h"
#include "vexilo/platform/Clock.h"

namespace {

constexpr int kUsageError = 2;

struct CaptureRequest {
    std::optional<std::string> microphoneID;
    std::optional<std::string> app;
    double seconds = 0;
};

/// The options of capture-mic, or of capture-app when `withApp` (where --app is required).
std::optional<CaptureRequest> parseCapture(int argc, char** argv, bool withApp) {
    CaptureRequest request;
    bool haveSeconds = false;
    for (int index = 2; index < argc; index += 2) {
        const std::string option = argv[index];
        if (index + 1 >= argc) {
            return std::nullopt;
        }
        const std::string value = argv[index + 1];
        if (option == "--id") {
            request.microphoneID = value;
        } else if (option == "--app" && withApp) {
            request.app = value;
        } else if (option == "--seconds") {
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), request.seconds);
            if (error != std::errc() || end != value.data() + value.size() || !(request.seconds > 0)) {
                return std::nullopt;
            }
            haveSeconds = true;
        } else {
            return std::nullopt;
        }
    }
    return haveSeconds && request.app.has_value() == withApp ? std::optional(request) : std::nullopt;
}

int listMicrophones() {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& device : vexilo::media::NativeMedia::microphones()) {
        list.push_back({{"id", device.id}, {"name", device.name}});
    }
    std::cout << list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return 0;
}

QCoro::Task<int> capture(CaptureRequest request) {
    vexilo::media::NativeMedia media;
    // Audio arrives on the audio server's thread; stopAudio() returns only after the last write.
    media.setOnPCM([](const QByteArray& audio, const std::string&) {
        std::fwrite(audio.constData(), 1, static_cast<std::size_t>(audio.size()), stdout);
    });
    const auto started = co_await media.startAudio(request.microphoneID, "none");
    if (!started) {
        std::cerr << vexilo::media::describe(started.error()) << '\n';
        co_return 1;
    }
    co_await vexilo::platform::SystemClock::shared().sleep(
        std::chrono::milliseconds(static_cast<long long>(request.seconds * 1000)));
    co_await media.stopAudio();
    std::fflush(stdout);
    co_return 0;
}

}  // namespace

/// capture-app: besides the remote audio on stdout, the statuses as they come and the byte counts at the end.
QCoro::Task<int> captureApp(CaptureRequest request) {
    vexilo::media::NativeMedia media;
    std::mutex countsLock;
    std::size_t localBytes = 0;
    std::size_t remoteBytes = 0;
    media.setOnPCM([&](const QByteArray& audio, const std::string& speaker) {
        std::lock_guard lock(countsLock);
        if (speaker == "remote") {
            std::fwrite(audio.constData(), 1, static_cast<std::size_t>(audio.size()), stdout);
            remoteBytes += static_cast<std::size_t>(audio.size());
        } else {
            localBytes += static_cast<std::size_t>(audio.size());
        }
    });
    media.setOnStatus([](const std::string& text) { std::cerr << text << std::endl; });
    const auto started = co_await media.startAudio(request.microphoneID, *request.app);
    if (!started) {
        std::cerr << vexilo::media::describe(started.error()) << '\n';
        co_return 1;
    }
    co_await vexilo::platform::SystemClock::shared().sleep(
        std::chrono::milliseconds(static_cast<long long>(request.seconds * 1000)));
    co_await media.stopAudio();
    std::fflush(stdout);
    std::lock_guard lock(countsLock);
    std::cerr << "local " << localBytes << " remote " << remoteBytes << std::endl;
    co_return 0;
}

int activity(const std::string& bundle) {
    const auto reading = vexilo::session::CallActivityMonitor::inputActive(bundle);
    std::cout << (!reading ? "none" : *reading ? "true" : "false") << '\n';
    return 0;
}

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "list-mics" && argc == 2) {
        return listMicrophones();
    }
    if (command == "capture-mic") {
        if (auto request = parseCapture(argc, argv, false)) {
            return QCoro::waitFor(capture(std::move(*request)));
        }
    }
    if (command == "capture-app") {
        if (auto request = parseCapture(argc, argv, true)) {
            return QCoro::waitFor(captureApp(std::move(*request)));
        }
    }
    if (command == "activity" && argc == 3) {
        return activity(argv[2]);
    }
    if (command == "call-output" || command == "preview") {
        if (auto request = parseSpeechOutput(argc, argv)) {
            return command == "call-output" ? playThroughCallOutput(*request) : playThroughPreview(*request);
        }
    }
    std::cerr << "usage: vexilo-audio-probe list-mics | capture-mic [--id ID] --seconds S |\n"
                 "       capture-app --app VALUE --seconds S [--id MIC] | activity BUNDLE |\n"
                 "       call-output|preview --rate R [--packet-bytes B] [--burst] [--linger S]\n";
    return kUsageError;
}
