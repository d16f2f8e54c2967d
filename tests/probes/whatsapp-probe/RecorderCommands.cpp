/// wav [--rate R]                        s16le mono on stdin → the voice WAV on stdout
/// record --seconds S [--pause-at A --resume-at B] [--permission granted|denied]
///                                       records S seconds (pauses included, counted from when recording
///                                       began) and prints the WAV's path
/// route begin [--mark CHAT] [--close|--hold]
///                                       makes the virtual microphone the default input and prints "routed"
///                                       or "unrouted"; --close gives the input back at once, --hold on
///                                       SIGTERM, neither leaves it as a crash would
/// route recover                         repairs what a route left behind
/// native-session --wav F [--send] --whatsapp
/// ok|no-recording|no-button|draft|refuse-send|chat-change|focus-loss
///                                       plays F into a fake WhatsApp (chat "Alice", frontmost, controls
///                                       following each press 0.2 s later) over the real route, printing the
///                                       progress texts and "press microphone|pause|send|trash", then
///                                       "completed"; 0.5 s into playing, chat-change renames the chat "Bob"
///                                       and focus-loss brings another application to the front
/// Failures print their text on stderr and exit 1 (a recording's once its folder is removed); bad usage
/// exits 2.
#include "tests/probes/whatsapp-probe/RecorderCommands.h"

#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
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
#include "app/whatsapp/voice/NativeVoiceSession.h"
#include "app/whatsapp/voice/OverlayVoiceRecorder.h"
#include "app/whatsapp/voice/VoiceWAV.h"
#include "app/whatsapp/voice/tests/RecordingWhatsApp.h"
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
    if (!parsed)
        throw RecorderUsage{};
    return std::move(*parsed);
}

int wav(int argc, char** argv) {
    const auto options = recorderOptions(argc, argv, {"--rate"});
    const auto rate = options.number("--rate", whatsapp::kVoiceRecordingRate, 1, 0x7FFFFFFF);
    if (!rate)
        throw RecorderUsage{};
    const std::string pcm{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    const std::string file = whatsapp::voiceWAV(pcm, static_cast<std::uint32_t>(*rate));
    std::fwrite(file.data(), 1, file.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int milliseconds(double seconds) {
    return static_cast<int>(seconds * 1000);
}

int record(int argc, char** argv) {
    const auto options = recorderOptions(
        argc, argv, {"--seconds", "--pause-at", "--resume-at", "--permission"}, {"--seconds"});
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
    auto& permissions =
        permission ? static_cast<platform::MediaPermissions&>(fixed) : platform::MediaPermissions::system();
    whatsapp::OverlayVoiceRecorder recorder(platform::audio::AudioServer::system(), permissions);

    const auto failWith = [&](const std::string& text) {
        std::cerr << text << std::endl;
        QTimer::singleShot(kRemovalWaitMilliseconds, &application, [&] { application.exit(1); });
    };
    bool finished = false;
    const auto finish = [&] {
        if (finished)
            return;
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
    if (!options || (options->flag("--close") && options->flag("--hold")))
        throw RecorderUsage{};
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
    if (const auto chat = options->text("--mark"))
        route->markRecording(*chat);
    std::cout << (route->routed() ? "routed" : "unrouted") << std::endl;
    if (options->flag("--hold")) {
        int received = 0;
        sigwait(&terminate, &received);
    }
    if (options->flag("--close") || options->flag("--hold"))
        delete route;
    return 0;
}

int route(int argc, char** argv) {
    const std::string step = argc >= 3 ? argv[2] : "";
    if (step == "begin")
        return routeBegin(argc, argv);
    if (step != "recover" || argc != 3)
        throw RecorderUsage{};
    whatsapp::NativeVoiceRoute::recover(platform::audio::AudioServer::system(),
                                        whatsapp::WhatsAppAccess::shared());
    return 0;
}

using whatsapp::testing::RecordingWhatsApp;

/// The fake WhatsApp's behaviour for each --whatsapp value; the two late changes happen during playing.
std::optional<RecordingWhatsApp::Behaviour> behaviourOf(const std::string& name) {
    static const std::map<std::string, RecordingWhatsApp::Behaviour> behaviours{
        {"ok", RecordingWhatsApp::Behaviour::ok},
        {"no-recording", RecordingWhatsApp::Behaviour::noRecording},
        {"no-button", RecordingWhatsApp::Behaviour::noButton},
        {"draft", RecordingWhatsApp::Behaviour::draft},
        {"refuse-send", RecordingWhatsApp::Behaviour::refuseSend},
        {"chat-change", RecordingWhatsApp::Behaviour::ok},
        {"focus-loss", RecordingWhatsApp::Behaviour::ok}};
    const auto found = behaviours.find(name);
    if (found == behaviours.end())
        return std::nullopt;
    return found->second;
}

int nativeSession(int argc, char** argv) {
    const auto options =
        ProbeOptions::parse(argc, argv, 2, {"--wav", "--whatsapp"}, {"--send"}, {"--wav", "--whatsapp"});
    if (!options)
        throw RecorderUsage{};
    const std::string scenario = *options->text("--whatsapp");
    const auto behaviour = behaviourOf(scenario);
    if (!behaviour)
        throw RecorderUsage{};
    int argcCopy = 1;
    QCoreApplication application(argcCopy, argv);
    RecordingWhatsApp whatsApp(*behaviour);
    whatsapp::NativeVoiceSession session(
        platform::audio::AudioServer::system(), whatsApp.access, platform::SystemClock::shared(),
        std::make_unique<whatsapp::testing::ImmediateControlsReader>(whatsApp.access));
    session.onUpdate = [](const std::string& text) { std::cout << text << std::endl; };
    std::size_t printed = 0;
    const auto printPresses = [&] {
        const auto& presses = whatsApp.tree.presses();
        for (; printed < presses.size(); ++printed) {
            const whatsapp::testing::Id id = presses[printed];
            const char* name = id == whatsApp.microphone  ? "microphone"
                               : id == whatsApp.pause     ? "pause"
                               : id == whatsApp.draftSend ? "send"
                               : id == whatsApp.trash     ? "trash"
                                                          : "other";
            std::cout << "press " << name << std::endl;
        }
    };
    session.completion = [&](const whatsapp::NativeVoiceSession::Outcome& outcome) {
        printPresses();
        if (outcome) {
            std::cout << "completed" << std::endl;
            application.exit(0);
            return;
        }
        std::cerr << outcome.error().message << std::endl;
        application.exit(1);
    };
    const auto context = whatsApp.access.context();
    if (!context)
        throw RecorderUsage{};
    if (const auto started = session.start(*options->text("--wav"), *context, options->flag("--send"));
        !started) {
        std::cerr << started.error().message << std::endl;
        return 1;
    }
    QElapsedTimer sinceLast;
    sinceLast.start();
    QElapsedTimer playing;
    QTimer reactions;
    // The fake's own clock follows the real one, so its 0.2 s reactions take real time.
    QObject::connect(&reactions, &QTimer::timeout, [&] {
        whatsApp.clock.advance(std::chrono::milliseconds(sinceLast.restart()));
        whatsApp.react();
        printPresses();
        if (session.phase() == "playing" && !playing.isValid())
            playing.start();
        if (playing.isValid() && playing.elapsed() >= 500) {
            if (scenario == "chat-change")
                whatsApp.tree[whatsApp.title].value = "Bob";
            if (scenario == "focus-loss") {
                whatsApp.workspace.frontmost = platform::desktop::RunningApplication{1, "org.example.Other"};
            }
        }
    });
    reactions.start(20);
    return application.exec();
}

}  // namespace

std::optional<int> runRecorderCommand(int argc, char** argv) {
    static const std::map<std::string, std::function<int(int, char**)>> commands{
        {"wav", wav}, {"record", record}, {"route", route}, {"native-session", nativeSession}};
    if (argc < 2 || !commands.contains(argv[1]))
        return std::nullopt;
    try {
        return commands.at(argv[1])(argc, argv);
    } catch (const RecorderUsage&) {
        std::cerr << "usage: see tests/probes/whatsapp-probe/RecorderCommands.cpp\n";
        return kRecorderUsage;
    }
}

}  // namespace vexilo::probe
