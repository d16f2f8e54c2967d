/// \file
/// A session controller on the real core in a private home, with a fake transport, fake capture, a speech
/// preview on a fake audio server, a frame compositor that copies, and a fake clock; plus the access tests
/// need to state the controller is in until start and stop exist. Free of GoogleTest, so the shell probe
/// builds its window over the same controller as the tests.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EventLoopWaits.h"
#include "FakeNativeCapture.h"
#include "FakeTransport.h"
#include "QtTestApplication.h"
#include "ScriptedStep.h"
#include "SessionHome.h"
#include "app/session/CoreBridge.h"
#include "app/session/NativeAppController.h"
#include "platform/audio/FakeAudioServer.h"
#include "vexilo/platform/FakeClock.h"

namespace vexilo::session {

// Each member reaches a private member of the controller; gate and inbox dereference pointers, so
// they need a controller already made.
class NativeAppControllerTestAccess {
  public:
    static void setRunning(NativeAppController& controller, bool running) { controller.setRunning(running); }
    static NativeCaptureGate& gate(NativeAppController& controller) { return *controller.gate_; }
    static NativeEventInbox& inbox(NativeAppController& controller) { return *controller.inbox_; }
    static std::uint64_t epoch(const NativeAppController& controller) { return controller.epoch_; }
    static std::pair<std::string, std::string> speechRouting(const NativeAppController& controller) {
        return {controller.speechMode_, controller.speechDestination_};
    }
};

namespace testing {

// Members are built in declaration order, so the home exists before the constructor opens the core
// in it. The controller, declared last, is destroyed first.
class ControllerRig {
  public:
    using Access = NativeAppControllerTestAccess;

    ControllerRig() {
        // Opening failures throw, as this rig has no GoogleTest to report through.
        auto opened = CoreBridge::open(home.supportFolder() / "conversations.sqlite3");
        if (!opened) {
            throw std::runtime_error("cannot open the core");
        }
        core = std::make_unique<CoreBridge>(std::move(*opened));
    }
    ~ControllerRig() {
        // Only when a controller was made is the speech preview stopped and left to go idle before
        // the members it uses are destroyed.
        if (controller) {
            speech->stop();
            speech->waitUntilIdle();
        }
    }

    /// The core's command function, failing while `failCommands` and recording every command sent.
    CoreCommand commandFunction() {
        // Each command is recorded before the failure check, so failed commands also appear in
        // `commands`.
        return [this](const nlohmann::json& command) -> Expected<nlohmann::json, SessionError> {
            commands.push_back(command);
            // `failCommands` fails every command; `failingOp` picks out a single op to fail.
            if (failCommands || command.value("op", "") == failingOp) {
                return Unexpected(SessionError(SystemFailure{"core failed"}));
            }
            return core->command(command);
        };
    }

    // Each call builds a new controller in place of any earlier one. The collaborators read rig
    // members through `this` at call time, so tests can change devices, readings or the export
    // path after make.
    NativeAppController& make(bool enumerateDevices = false) {
        ControllerCollaborators parts;
        parts.command = commandFunction();
        parts.transport = transport;
        parts.media = media;
        parts.enumerateDevices = enumerateDevices;
        parts.cameras = [this] { return cameraDevices; };
        parts.microphones = [this] { return microphoneDevices; };
        parts.speech = speech;
        parts.compositor = [this](const media::PixelBuffer& frame, std::string_view scene) {
            return compose(frame, scene);
        };
        // The controller gets the clock by pointer, so the rig must outlive it.
        parts.clock = &clock;
        parts.credentials = [this] { return issueCredentials(); };
        parts.monitorActivity = monitorActivity;
        parts.activityReader = [this](std::string_view bundle) {
            // Every bundle the controller asks about is recorded before the scripted reading is
            // returned.
            readBundles.emplace_back(bundle);
            return activityReading;
        };
        parts.exportPanel = [this](const std::string& suggested) {
            suggestedNames.push_back(suggested);
            return chosenExportPath;
        };
        controller = std::make_unique<NativeAppController>(std::move(parts));
        // These hooks are members set after construction, not collaborators.
        controller->endAccountSession = [this] { return endAccount(); };
        controller->prepareVideoOutput = [this] { return prepareVideo(); };
        controller->deactivateVideoOutput = [this] { return deactivateVideo(); };
        controller->onCaptionScene = [this](const std::string& scene) { scenes.push_back(scene); };
        controller->onCallAudio = [this](const QByteArray& audio, int rate) {
            callAudio.emplace_back(audio, rate);
        };
        controller->deactivateOutputs = [this] { ++outputStops; };
        controller->onFinalTurns = [this](const std::string& session,
                                          const std::vector<session::LocalCaptionTurn>& turns) {
            finals.emplace_back(session, turns);
        };
        return *controller;
    }

    QCoro::Task<Expected<account::ProviderCredentials, account::AccountError>> issueCredentials() {
        // Credentials are held until the test releases the step. A failing step gives a
        // missing-key error; success gives a key and nothing else.
        co_await credentialsStep.wait();
        if (credentialsStep.failure) {
            co_return Unexpected(account::AccountError(account::CredentialError::missingKey()));
        }
        account::ProviderCredentials credentials;
        credentials.apiKey = "sk-test-key";
        co_return credentials;
    }
    QCoro::Task<> endAccount() {
        calls.emplace_back("endAccountSession");
        co_await accountEndStep.wait();
    }
    QCoro::Task<Expected<void, std::string>> prepareVideo() {
        // The call is recorded before the wait, so a test sees it while the step still holds.
        calls.emplace_back("prepareVideoOutput");
        co_await videoStep.wait();
        if (videoStep.failure) {
            // A failing step's text becomes the error the controller receives.
            co_return Unexpected(std::string(*videoStep.failure));
        }
        co_return Expected<void, std::string>{};
    }
    QCoro::Task<> deactivateVideo() {
        calls.emplace_back("deactivateVideoOutput");
        co_return;
    }

    /// Runs a controller operation to its end; the scripted steps must not hold.
    void run(QCoro::Task<> task) {
        // waitUntil's result is ignored: if a step holds, run returns with the task unfinished.
        waitUntil([&] { return task.isReady(); });
    }

    /// Starts a core session and has the controller follow it as running.
    void startSession() {
        // The core is driven directly, not through commandFunction, so these commands are neither
        // recorded nor made to fail.
        if (!core->command({{"op", "start"}}) || !core->command({{"op", "ready"}})) {
            throw std::runtime_error("the core does not start a session");
        }
        // The controller is marked running as if it had started the session itself, then refreshed
        // from the core.
        Access::setRunning(*controller, true);
        controller->refresh();
    }

    /// Delivers an event from a thread of its own, as the transport does, and waits for its flush.
    void deliver(const std::string& speaker, const nlohmann::json& event) {
        // Joining before returning keeps `speaker` and `event`, captured by reference, alive for
        // the thread. processEvents then runs what the delivery posted to this thread.
        std::thread([&] { transport->onEvent(speaker, event); }).join();
        QCoreApplication::processEvents();
    }

    std::string sessionID() {
        // The snapshot reply is dereferenced unchecked, so the core must answer.
        return core->command({{"op", "snapshot"}})->at("session").at("id").get<std::string>();
    }

    QCoreApplication& application = vexilo::testing::qtApplication();
    SessionHome home;
    std::unique_ptr<CoreBridge> core;
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    std::shared_ptr<vexilo::testing::FakeNativeCapture> media =
        std::make_shared<vexilo::testing::FakeNativeCapture>();
    platform::audio::FakeAudioServer audioServer;
    std::shared_ptr<media::SpeechPreview> speech = media::SpeechPreview::make(audioServer);
    // A fixed start time with a nonzero millisecond part: 1,700,000,000,123 ms after the epoch.
    platform::FakeClock clock{
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123))};
    /// What the media capture lists.
    std::vector<media::MediaDevice> cameraDevices{{"/dev/video0", "Camera"}};
    std::vector<media::MediaDevice> microphoneDevices{{"mic", "Microphone"}};
    // By default the compositor returns the frame unchanged; tests replace it to change or drop
    // frames.
    std::function<std::optional<media::PixelBuffer>(const media::PixelBuffer&, std::string_view)> compose =
        [](const media::PixelBuffer& frame, std::string_view) { return std::optional(frame); };
    bool failCommands = false;
    std::string failingOp;  // a single command that fails
    std::vector<nlohmann::json> commands;
    std::vector<std::string> scenes;
    std::vector<std::pair<QByteArray, int>> callAudio;
    int outputStops = 0;
    std::vector<std::pair<std::string, std::vector<session::LocalCaptionTurn>>> finals;
    ScriptedStep credentialsStep;
    ScriptedStep accountEndStep;
    ScriptedStep videoStep;
    std::vector<std::string> calls;
    bool monitorActivity = false;
    // The reading given to every activity query; tests set it to true or nullopt.
    std::optional<bool> activityReading = false;
    std::vector<std::string> readBundles;
    // Unset means the export panel returns no path.
    std::optional<std::filesystem::path> chosenExportPath;
    std::vector<std::string> suggestedNames;
    std::unique_ptr<NativeAppController> controller;
};

}  // namespace testing
}  // namespace vexilo::session
