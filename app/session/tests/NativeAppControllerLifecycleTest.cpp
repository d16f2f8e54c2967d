// Session start, stop, reconnect and shutdown against scripted collaborators and the real core.
#include <gtest/gtest.h>

#include "ControllerFixture.h"

namespace vexilo::session::testing {
namespace {

using json = nlohmann::json;

// The status after a stop, also checked after every failed start.
constexpr const char* kStopped = "已停止 · 记录可导出";
// The running status when the remote language is fixed.
constexpr const char* kSending = "同译中 · 音频正在发送至阿里云";
// The running status when the remote language is "auto".
constexpr const char* kAwaitingLanguage = "同译中 · 暂按英语翻译，等待识别对方语言…";

class LifecycleTest : public ControllerTest {
  protected:
    // Reduces the recorded core commands to their op names, with "" where "op" is missing, so
    // tests can compare sequences.
    std::vector<std::string> coreOps() const {
        std::vector<std::string> ops;
        for (const json& command : commands) {
            ops.push_back(command.value("op", ""));
        }
        return ops;
    }
    void startRunning() {
        run(controller->start());
        ASSERT_TRUE(controller->running());
        ASSERT_FALSE(controller->busy());
    }
    /// One final status, nothing left started, the gate closed.
    void expectStoppedCleanly() {
        EXPECT_FALSE(controller->running());
        EXPECT_FALSE(controller->busy());
        EXPECT_EQ(controller->status(), kStopped);
        EXPECT_EQ(transport->running, 0);
        // After a stop the gate holds no accepted generation.
        EXPECT_FALSE(Access::gate(*controller).acceptedGeneration());
    }
};

TEST_F(LifecycleTest, AGoodStartRunsEveryStepInOrderAndStatesTheLanguage) {
    // Runs a fixed language and "auto" through a full start and stop. The language decides which
    // running status is expected.
    for (const std::string language : {"auto", "fr"}) {
        SCOPED_TRACE(language);
        // Clears the scripted steps and counters the previous iteration left.
        credentialsStep = ScriptedStep();
        outputStops = 0;
        make();
        controller->set("remote_language", language);
        // Drops commands sent while the controller was made, so only the start's ops are compared.
        commands.clear();
        std::vector<std::string> statuses;
        // Collects every status emitted. A good start emits exactly two: connecting, then running.
        QObject::connect(controller.get(), &NativeAppController::statusChanged,
                         [&] { statuses.push_back(controller->status()); });
        startRunning();
        // A start sends "start" and then "ready" to the core.
        EXPECT_EQ(coreOps(), (std::vector<std::string>{"start", "ready"}));
        EXPECT_EQ(calls, std::vector<std::string>{"prepareVideoOutput"});
        EXPECT_EQ(credentialsStep.calls, 1);
        EXPECT_EQ(transport->keys, std::vector<std::string>{"sk-test-key"});
        // The chosen language reaches the transport's start settings.
        EXPECT_EQ(transport->startedWith.at(0)["remote_language"], language);
        EXPECT_EQ(media->audioStarts, 1);
        EXPECT_TRUE(controller->videoRunning());
        EXPECT_TRUE(Access::gate(*controller).acceptedGeneration());
        EXPECT_EQ(statuses,
                  (std::vector<std::string>{"正在连接…", language == "auto" ? kAwaitingLanguage : kSending}));
        EXPECT_EQ(controller->error(), std::nullopt);

        run(controller->stop());
        expectStoppedCleanly();
        // The stop appends "stop", "stopped" and "clear" to the start's ops.
        EXPECT_EQ(coreOps(), (std::vector<std::string>{"start", "ready", "stop", "stopped", "clear"}));
        EXPECT_EQ(calls, (std::vector<std::string>{"prepareVideoOutput", "endAccountSession",
                                                   "deactivateVideoOutput"}));
        EXPECT_EQ(media->audioStops, 1);
        EXPECT_FALSE(controller->videoRunning());
        EXPECT_EQ(outputStops, 1);
        // The controller is released before the collaborators are replaced, so the next make()
        // gets new ones with zeroed counters.
        controller.reset();
        calls.clear();
        commands.clear();
        media = std::make_shared<vexilo::testing::FakeNativeCapture>();
        transport = std::make_shared<FakeTransport>();
    }
}

// Whichever step fails, the controller ends stopped with that step's error and the video output
// off.
TEST_F(LifecycleTest, EachFailingStepEndsInTheFailureTable) {
    struct Case {
        const char* step;
        std::function<void()> breakIt;
        std::string error;
    };
    // Credential and capture failures carry their own descriptions. Core failures come from
    // failingOp with "core failed", and the transport's message passes through unchanged.
    const std::vector<Case> cases = {
        {"credentials", [this] { credentialsStep.failure = "x"; },
         account::AccountError(account::CredentialError::missingKey()).errorDescription()},
        {"core start", [this] { failingOp = "start"; }, "core failed"},
        {"core ready", [this] { failingOp = "ready"; }, "core failed"},
        {"transport", [this] { transport->starting.failure = "模型连接失败"; }, "模型连接失败"},
        {"capture", [this] { media->audioFailure = media::NativeMediaError::noPhysicalMicrophone(); },
         media::describe(media::NativeMediaError::noPhysicalMicrophone())},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.step);
        media = std::make_shared<vexilo::testing::FakeNativeCapture>();
        transport = std::make_shared<FakeTransport>();
        credentialsStep = ScriptedStep();
        failingOp.clear();
        calls.clear();
        make();
        // Applied after make(), so the failure lands on the collaborators this controller uses.
        test.breakIt();
        run(controller->start());
        expectStoppedCleanly();
        EXPECT_EQ(controller->error(), test.error);
        EXPECT_FALSE(controller->videoRunning());
        if (std::string(test.step) == "credentials") {
            // Failing credentials never prepare the video output.
            EXPECT_EQ(calls, std::vector<std::string>{"endAccountSession"});
        }
        controller.reset();
    }
}

TEST_F(LifecycleTest, AFailingVideoOutputLeavesItsTextAndTheSessionRuns) {
    make();
    videoStep.failure = "OBS 未安装";
    // A video output failure is reported in error, yet the start still ends with the session
    // running.
    startRunning();
    EXPECT_EQ(controller->error(), "视频未启动：OBS 未安装 语音同译仍可运行。");
    EXPECT_EQ(controller->videoStatus(), controller->error());
    // The camera half is stopped and the output deactivated, so nothing of the video stays up.
    EXPECT_EQ(media->videoStops, 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"prepareVideoOutput", "deactivateVideoOutput"}));
}

TEST_F(LifecycleTest, ASecondStartWhileTheFirstWaitsDoesNothing) {
    make();
    credentialsStep.held = true;
    auto first = controller->start();
    // This start returns at once: credentials are asked for only once while the first start waits.
    run(controller->start());
    EXPECT_EQ(credentialsStep.calls, 1);
    credentialsStep.release();
    run(std::move(first));
    EXPECT_TRUE(controller->running());
    // A start while already running does nothing.
    run(controller->start());
    EXPECT_EQ(credentialsStep.calls, 1);
}

TEST_F(LifecycleTest, StopWithNothingRunningChangesNothingAndWithOnlyVideoRunsTheWholeStop) {
    make();
    run(controller->stop());
    // The status stays at its initial value and no audio stop is issued.
    EXPECT_EQ(controller->status(), "就绪");
    EXPECT_EQ(media->audioStops, 0);
    // The only command allowed is a snapshot sent while the controller was made.
    EXPECT_TRUE(commands.empty() || commands.back().value("op", "") == "snapshot");

    // With only video running, a stop still runs the whole sequence: core ops, audio stop, account
    // end and output deactivation.
    run(controller->startVideo());
    ASSERT_TRUE(controller->videoRunning());
    commands.clear();
    run(controller->stop());
    EXPECT_EQ(controller->status(), kStopped);
    EXPECT_EQ(coreOps(), (std::vector<std::string>{"stop", "stopped", "clear"}));
    EXPECT_EQ(media->audioStops, 1);
    EXPECT_FALSE(controller->videoRunning());
    EXPECT_EQ(calls,
              (std::vector<std::string>{"prepareVideoOutput", "endAccountSession", "deactivateVideoOutput"}));
}

// Shutdown stops the video at once, even while a stop is held in the transport stop.
TEST_F(LifecycleTest, ShutdownDuringAStopStillStopsTheVideo) {
    make();
    startRunning();
    transport->stopping.held = true;
    auto stopping = controller->stop();
    run(controller->shutdown());
    EXPECT_FALSE(controller->videoRunning());
    EXPECT_EQ(controller->videoStatus(), "视频输出已停止");
    transport->stopping.release();
    run(std::move(stopping));
    expectStoppedCleanly();
    // The held stop, once finished, does not stop the video a second time.
    EXPECT_EQ(media->videoStops, 1);
}

/// Where a start can be holding when the user presses stop.
enum class StartWait { credentials, video, transport, audio };

// For each await point of a start, a stop arriving there must leave nothing started once the start
// resumes.
TEST_F(LifecycleTest, AStopDuringEachWaitOfAStartLeavesNothingStarted) {
    for (const StartWait wait :
         {StartWait::credentials, StartWait::video, StartWait::transport, StartWait::audio}) {
        SCOPED_TRACE(static_cast<int>(wait));
        media = std::make_shared<vexilo::testing::FakeNativeCapture>();
        transport = std::make_shared<FakeTransport>();
        credentialsStep = ScriptedStep();
        videoStep = ScriptedStep();
        ScriptedStep audioStep;
        calls.clear();
        make();
        ScriptedStep& held = wait == StartWait::credentials ? credentialsStep
                             : wait == StartWait::video     ? videoStep
                             : wait == StartWait::transport ? transport->starting
                                                            : audioStep;
        held.held = true;
        // Routes the capture's audio start through audioStep, so audio can be held like the other
        // steps.
        media->audioStartWait = [&audioStep] { return awaitStep(audioStep); };
        auto starting = controller->start();
        // The start is suspended at the chosen step before the stop is issued.
        ASSERT_TRUE(held.waiting());
        std::vector<std::string> statuses;
        // Connected after the start began, so only statuses from the stop onwards count. A single
        // kStopped means the resumed start emits nothing.
        QObject::connect(controller.get(), &NativeAppController::statusChanged,
                         [&] { statuses.push_back(controller->status()); });
        run(controller->stop());
        held.release();
        run(std::move(starting));
        expectStoppedCleanly();
        EXPECT_EQ(statuses, std::vector<std::string>{kStopped});
        if (wait == StartWait::credentials) {
            // The stop came first: the video output is never started after it.
            EXPECT_EQ(calls, (std::vector<std::string>{"endAccountSession", "endAccountSession"}));
            EXPECT_FALSE(controller->videoRunning());
        }
        if (wait == StartWait::audio) {
            EXPECT_EQ(media->audioStops, 2);
        }
        controller.reset();
    }
}

// A start overtaken by a stop must not clear busy while a later start is still in flight.
TEST_F(LifecycleTest, AnOvertakenStartLeavesBusyToTheStartThatFollowedTheStop) {
    make();
    credentialsStep.held = true;
    auto overtaken = controller->start();
    run(controller->stop());
    // Held again, so the second start also waits at credentials.
    credentialsStep.held = true;
    auto next = controller->start();  // waits for its own credentials behind the same hold
    EXPECT_TRUE(controller->busy());
    credentialsStep.release();
    run(std::move(overtaken));
    run(std::move(next));
    EXPECT_TRUE(controller->running());
    EXPECT_FALSE(controller->busy());
    EXPECT_EQ(transport->running, 1);
    // Only the stop ended an account session; the overtaken start saw a newer one begin.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "endAccountSession"), 1);
}

TEST_F(LifecycleTest, AReconnectUsesFreshCredentialsAndKeepsTheCoreSession) {
    make();
    controller->set("remote_language", "fr");
    startRunning();
    commands.clear();
    controller->set("voice_style", "male");
    // set() returns before the reconnect runs. The wait pumps the event loop until the second
    // transport start has finished.
    ASSERT_TRUE(waitUntil([&] { return transport->starting.calls == 2 && !controller->busy(); }));
    // A reconnect sends only "settings" to the core and keeps its session; no new start is sent.
    EXPECT_EQ(coreOps(), std::vector<std::string>{"settings"});
    EXPECT_EQ(credentialsStep.calls, 2);
    EXPECT_EQ(transport->startedWith.back()["voice_style"], "male");
    EXPECT_EQ(controller->status(), "同译已连接");
    EXPECT_TRUE(Access::gate(*controller).acceptedGeneration());
    // The audio capture is not restarted by a reconnect.
    EXPECT_EQ(media->audioStarts, 1);

    // A failing reconnect stops the whole session and shows the transport's message.
    transport->starting.failure = "模型连接失败";
    controller->set("voice_style", "mature_female");
    ASSERT_TRUE(waitUntil([&] { return controller->status() == kStopped; }));
    EXPECT_EQ(controller->error(), "模型连接失败");
    expectStoppedCleanly();
}

/// What holds the controller busy while the user changes a setting.
enum class BusyWith { start, reconnect, clear };

// Reconnects requested while busy are refused at the time. One more reconnect afterwards carries
// the latest values of every change.
TEST_F(LifecycleTest, SettingsChangedWhileBusyReachTheProviderByOneMoreReconnect) {
    for (const BusyWith busy : {BusyWith::start, BusyWith::reconnect, BusyWith::clear}) {
        SCOPED_TRACE(static_cast<int>(busy));
        transport = std::make_shared<FakeTransport>();
        media = std::make_shared<vexilo::testing::FakeNativeCapture>();
        make();
        controller->set("remote_language", "fr");
        // Start and clear return a task to finish. The reconnect case has none, because set()
        // schedules it.
        std::optional<QCoro::Task<>> operation;
        if (busy != BusyWith::start) {
            startRunning();
        }
        transport->starting.held = true;
        if (busy == BusyWith::start) {
            operation.emplace(controller->start());
        } else if (busy == BusyWith::reconnect) {
            controller->set("voice_style", "male");
        } else {
            operation.emplace(controller->clearConversation());
        }
        // Waits until the transport start is held, so the controller is busy when the settings
        // change.
        ASSERT_TRUE(waitUntil([&] { return transport->starting.waiting(); }));
        // The count before the changes. Exactly one more start must follow for both.
        const std::size_t starts = transport->startedWith.size();
        controller->set("remote_language", "de");
        controller->set("voice_mode", "translated");
        QCoreApplication::processEvents();  // the reconnects they asked for find the controller busy
        transport->starting.held = false;
        transport->starting.release();
        if (operation) {
            run(std::move(*operation));
        }
        ASSERT_TRUE(waitUntil([&] { return transport->startedWith.size() > starts && !controller->busy(); }));
        settle();
        EXPECT_EQ(transport->startedWith.size(), starts + 1);
        EXPECT_EQ(transport->startedWith.back()["remote_language"], "de");
        EXPECT_EQ(transport->startedWith.back()["voice_mode"], "translated");
        // A single connection is up, not one per change.
        EXPECT_EQ(transport->running, 1);
        EXPECT_TRUE(Access::gate(*controller).acceptedGeneration());
        run(controller->stop());
        controller.reset();
    }
}

// A change made while a clear is still stopping the transport is picked up by the clear's own
// start, so only two starts happen in all.
TEST_F(LifecycleTest, AChangeMadeBeforeTheProviderWasStartedAgainNeedsNoFurtherReconnect) {
    make();
    startRunning();
    transport->stopping.held = true;
    auto clearing = controller->clearConversation();
    ASSERT_TRUE(transport->stopping.waiting());
    controller->set("remote_language", "de");
    QCoreApplication::processEvents();
    transport->stopping.held = false;
    transport->stopping.release();
    run(std::move(clearing));
    settle();
    EXPECT_EQ(transport->startedWith.size(), 2u);
    EXPECT_EQ(transport->startedWith.back()["remote_language"], "de");
}

// A stop drops the reconnect that was refused while the start was busy, so only one transport
// start ever happens.
TEST_F(LifecycleTest, AStopForgetsAReconnectRefusedWhileBusy) {
    make();
    transport->starting.held = true;
    auto starting = controller->start();
    ASSERT_TRUE(waitUntil([&] { return transport->starting.waiting(); }));
    controller->set("remote_language", "de");
    QCoreApplication::processEvents();
    run(controller->stop());
    transport->starting.held = false;
    transport->starting.release();
    run(std::move(starting));
    settle();
    expectStoppedCleanly();
    EXPECT_EQ(transport->startedWith.size(), 1u);
}

/// Where a reconnect or a clear can be holding when the user presses stop.
enum class RestartWait { transportStop, credentials, transportStart };

// For both a reconnect and a clear, a stop arriving at each await point must leave nothing started
// and add no error.
TEST_F(LifecycleTest, AStopDuringEachWaitOfAReconnectOrClearLeavesNothingStarted) {
    for (const bool clearing : {false, true}) {
        for (const RestartWait wait :
             {RestartWait::transportStop, RestartWait::credentials, RestartWait::transportStart}) {
            SCOPED_TRACE(std::string(clearing ? "clear " : "reconnect ") +
                         std::to_string(static_cast<int>(wait)));
            transport = std::make_shared<FakeTransport>();
            credentialsStep = ScriptedStep();
            make();
            startRunning();
            ScriptedStep& held = wait == RestartWait::transportStop ? transport->stopping
                                 : wait == RestartWait::credentials ? credentialsStep
                                                                    : transport->starting;
            held.held = true;
            std::optional<QCoro::Task<>> clearTask;
            if (clearing) {
                clearTask.emplace(controller->clearConversation());
            } else {
                controller->set("voice_style", "male");
                // Lets the scheduled reconnect begin and reach the held step.
                QCoreApplication::processEvents();
            }
            ASSERT_TRUE(held.waiting());
            auto stopping = controller->stop();
            if (wait == RestartWait::transportStop) {
                ASSERT_TRUE(held.waiting());  // the stop waits behind the same transport stop
            } else {
                // Outside the transport stop, the stop does not wait on the held step and finishes
                // at once.
                run(std::move(stopping));
            }
            // Taken before the release, so the check below proves the resumed reconnect or clear
            // adds no error.
            const std::optional<std::string> error = controller->error();
            held.release();
            if (clearTask) {
                run(std::move(*clearTask));
            }
            if (wait == RestartWait::transportStop) {
                run(std::move(stopping));
            }
            // Lets late network work finish before checking that nothing restarted.
            settle();
            expectStoppedCleanly();
            EXPECT_EQ(controller->error(), error);
            controller.reset();
        }
    }
}

}  // namespace
}  // namespace vexilo::session::testing
