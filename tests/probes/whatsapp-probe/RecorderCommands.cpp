/// wav [--rate R]                        s16le mono on stdin → the voice WAV on stdout
/// record --seconds S [--pause-at A --resume-at B] [--permission granted|denied]
///                                       records S seconds (pauses included, counted from when recording
///                                       began) and prints the WAV's path
/// route begin [--mark CHAT] [--close|--hold]
///                                       makes the virtual microphone the default input and prints "routed"
///                                       or "unrouted"; --close gives the input back at once, --hold on
///                                       SIGTERM, neither leaves it as a crash would
/// route recover                         repairs what a route left behind
/// Failures print their text on stderr and exit 1 (a recording's once its folder is removed); bad usage
/// exits 2.
#include "tests/probes/whatsapp-probe/RecorderCommands.h"

#include <signal.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "ProbeOptions.h"
#include "app/whatsapp/voice/NativeVoiceRoute.h"
#include "app/whatsapp/voice/OverlayVoiceRecorder.h"
#include "app/whatsapp/voice/VoiceWAV.h"
#include "vexilo/platform/FakeMediaPermissions.h"

namespace vexilo::probe {
namespace {

constexpr int kRecorderUsage = 2;
/// Longer than the recorder's delay before it removes a cancelled recording's folder.
constexpr int kRemovalWaitMilliseconds = 1200;

struct RecorderUsage {};

ProbeOptions recorderOptions(int argc, char** argv, const std::set<std::string>& valued,
                             const std::set<std::string>& required = {}) {
    auto parsed = ProbeOptions::parse(argc, argv, 2, valued, {}, required);
    if (!parsed) throw RecorderUsage{};
    return std::move(*parsed);
}

int wav(int argc, char** argv) {
    const auto options = recorderOptions(argc, argv, {"--rate"});
    const auto rate = options.number("--rate", whatsapp::kVoiceRecordingRate, 1, 0x7FFFFFFF);
    if (!rate) throw RecorderUsage{};
    const std::string pcm{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    const std::string file = whatsapp::voiceWAV(pcm, static_cast<std::uint32_t>(*rate));
    std::fwrite(file.data(), 1, file.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int milliseconds(double seconds) {
    return static_cast<int>(seconds * 1000);
}

int record(int argc, char** argv) {
    const auto options =
        recorderOptions(argc, argv, {"--seconds", "--pause-at", "--resume-at", "--permission"}, {"--seconds"});
    const auto seconds = options.positive("--seconds", 0);
    const auto pauseAt = options.positive("--pause-at", 0);
    const auto resumeAt = options.positive("--resume-at", 0);
    const auto permission = options.text("--permission");
    const bool pauses = options.text("--pause-at").has_value();
    if (!seconds || !pauseAt || !resumeAt || pauses != options.text("--resume-at").has_value() ||
        (pauses && !(*pauseAt < *resumeAt && *resumeAt < *seconds)) ||
        (permission && *permission != "granted" && *permission != "denied")) {
        throw RecorderUsage{};
    }
    int argcCopy = 1;
    QCoreApplication application(argcCopy, argv);
    platform::FakeMediaPermissions fixed;
    fixed.answer = permission == "granted" ? platform::FakeMediaPermissions::Answer::grant
                                           : platform::FakeMediaPermissions::Answer::deny;
    auto& permissions = permission ? static_cast<platform::MediaPermissions&>(fixed)
                                   : platform::MediaPermissions::system();
    whatsapp::OverlayVoiceRecorder recorder(platform::audio::AudioServer::system(), permissions);

    const auto failWith = [&](const std::string& text) {
        std::cerr << text << std::endl;
        QTimer::singleShot(kRemovalWaitMilliseconds, &application, [&] { application.exit(1); });
    };
    bool finished = false;
    const auto finish = [&] {
        if (finished) return;
        finished = true;
        const auto file = recorder.finish();
        if (!file) {
            failWith(file.error().message);
            return;
        }
        std::cout << file->string() << std::endl;
        application.exit(0);
    };
    recorder.onLimit = finish;
    recorder.onFailure = [&](const std::string& text) {
        finished = true;
        failWith(text);
    };
    recorder.start([&](Expected<void, whatsapp::OverlayFailure> begun) {
        if (!begun) {
            finished = true;
            failWith(begun.error().message);
            return;
        }
        if (pauses) {
            QTimer::singleShot(milliseconds(*pauseAt), &application, [&] { recorder.pause(); });
            QTimer::singleShot(milliseconds(*resumeAt), &application, [&] {
                if (const auto resumed = recorder.resume(); !resumed && !finished) {
                    finished = true;
                    recorder.cancel();
                    failWith(resumed.error().message);
                }
            });
        }
        QTimer::singleShot(milliseconds(*seconds), &application, finish);
    });
    return application.exec();
}

int routeBegin(int argc, char** argv) {
    const auto options = ProbeOptions::parse(argc, argv, 3, {"--mark"}, {"--close", "--hold"});
    if (!options || (options->flag("--close") && options->flag("--hold"))) throw RecorderUsage{};
    // Blocked before anything starts a thread, so every thread leaves SIGTERM to sigwait below.
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &terminate, nullptr);
    auto* route = new whatsapp::NativeVoiceRoute;  // released only by --close and --hold
    if (const auto begun = route->begin(); !begun) {
        std::cerr << begun.error().message << std::endl;
        return 1;
    }
    if (const auto chat = options->text("--mark")) route->markRecording(*chat);
    std::cout << (route->routed() ? "routed" : "unrouted") << std::endl;
    if (options->flag("--hold")) {
        int received = 0;
        sigwait(&terminate, &received);
    }
    if (options->flag("--close") || options->flag("--hold")) delete route;
    return 0;
}

int route(int argc, char** argv) {
    const std::string step = argc >= 3 ? argv[2] : "";
    if (step == "begin") return routeBegin(argc, argv);
    if (step != "recover" || argc != 3) throw RecorderUsage{};
    whatsapp::NativeVoiceRoute::recover(platform::audio::AudioServer::system(), whatsapp::WhatsAppAccess::shared());
    return 0;
}

}  // namespace

std::optional<int> runRecorderCommand(int argc, char** argv) {
    static const std::map<std::string, std::function<int(int, char**)>> commands{{"wav", wav}, {"record", record}, {"route", route}};
    if (argc < 2 || !commands.contains(argv[1])) return std::nullopt;
    try {
        return commands.at(argv[1])(argc, argv);
    } catch (const RecorderUsage&) {
        std::cerr << "usage: see tests/probes/whatsapp-probe/RecorderCommands.cpp\n";
        return kRecorderUsage;
    }
}

}  // namespace vexilo::probe
