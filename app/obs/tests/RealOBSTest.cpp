/// \file
/// The controller against Debian's OBS Studio under Xvfb (tests/support/run-with-obs.sh): a preparation
/// that launches OBS and fails without the virtual camera module, then the preparation's steps and a
/// caption against an OBS the test started, and the stop that puts it back. Waits are bounded.
#include <QCoro/QCoroTask>
#include <QProcess>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "OBSTestFixture.h"
#include "app/obs/LinuxOBSProcesses.h"
#include "app/obs/X11Windows.h"

namespace vexilo::obs::testing {
namespace {

template <class T>
std::optional<T> runFor(QCoro::Task<T> task, std::chrono::milliseconds limit) {
    std::optional<T> result;
    auto runner = [](QCoro::Task<T> inner, std::optional<T>& out) -> QCoro::Task<> {
        out.emplace(co_await std::move(inner));
    }(std::move(task), result);
    static_cast<void>(waitUntil([&] { return result.has_value(); }, limit));
    return result;
}

bool exited(pid_t pid) {
    return !std::filesystem::exists("/proc/" + std::to_string(pid)) || ::kill(pid, 0) != 0;
}

/// This machine's OBS, given a minute to open its WebSocket server: a busy machine's OBS may open it after
/// the product's 20 s, which the fake clock's tests keep.
OBSBackend::Services patientServices(OBSProcesses& processes) {
    return {.clock = nullptr,
            .processes = &processes,
            .obsConfig = {},
            .modules = "/sys/module",
            .connectionAttempts = 120,
            .connectionDeadline = 60s};
}

TEST(RealOBS, LaunchesPreparesACaptionAndPutsOBSBack) {
    if (std::getenv("VEXILO_OBS_PORT") == nullptr) {
        GTEST_SKIP() << "runs under tests/support/run-with-obs.sh";
    }
    if (!std::filesystem::exists("/usr/lib/x86_64-linux-gnu/obs-plugins/obs-websocket.so")) {
        GTEST_SKIP() << "this OBS has no obs-websocket plugin";
    }
    // OBS inherits the environment: without this it would draw on the test program's offscreen platform
    // and show no window on the X server at all.
    const vexilo::testing::ScopedEnvironment onTheDisplay("QT_QPA_PLATFORM", std::nullopt);
    // (a) Nothing runs: OBS is launched hidden, the virtual camera fails (no v4l2loopback) and OBS quits.
    {
        LinuxOBSProcesses processes;
        ASSERT_TRUE(processes.running().empty()) << "another OBS of this user runs";
        OBSBackend backend(patientServices(processes));
        const auto prepared = runFor(backend.prepare(std::nullopt), 90s);
        ASSERT_TRUE(prepared);
        ASSERT_FALSE(*prepared);
        EXPECT_EQ(prepared->error().description(),
                  "OBS GetVirtualCamStatus 失败（604），请检查 OBS 输出状态。");
        const auto left = processes.running();
        for (const auto& process : left) {
            EXPECT_TRUE(waitUntil([&] { return exited(process.pid); }, 10s)) << "the launched OBS quits";
        }
    }
    // (b) An OBS started here: adopted and hidden, our scene and caption, then put back.
    QProcess obs;
    obs.setProgram("/usr/bin/obs");
    obs.setArguments({"--disable-updater", "--disable-missing-files-check", "--disable-shutdown-check"});
    obs.start();
    ASSERT_TRUE(obs.waitForStarted(10000));
    const auto pid = static_cast<pid_t>(obs.processId());
    LinuxOBSProcesses processes;
    X11Windows windows;
    std::vector<std::string> reports;
    static_cast<void>(waitUntil([&] { return !windows.isHidden(pid); }, 20s));
    ASSERT_FALSE(windows.isHidden(pid)) << "OBS's window shows on the X server";
    OBSBackend backend(patientServices(processes));
    const auto operation = Access::beginOperation(backend);
    ASSERT_TRUE(runFor(Access::launchHidden(backend), 5s));
    EXPECT_FALSE(Access::launchedOBS(backend));
    EXPECT_FALSE(Access::previouslyHidden(backend));
    EXPECT_TRUE(waitUntil([&] { return windows.isHidden(pid); }, 10s));
    const auto settings = readOBSWebSocketSettings(obsConfigDirectory());
    ASSERT_TRUE(settings) << settings.error().description();
    EXPECT_EQ(settings->password, std::getenv("VEXILO_OBS_PASSWORD"));
    // OBS opens its WebSocket server a while after its window.
    const auto connected = runFor(Access::connect(backend, operation, *settings), 90s);
    ASSERT_TRUE(connected && *connected)
        << (connected ? connected->error().description() : "still connecting");
    auto& session = Access::session(backend);
    // OBS's first canvas is the screen's size (1280 × 800 here), not ours.
    const auto videoBefore = runFor(session.request("GetVideoSettings"), 5s);
    ASSERT_TRUE(videoBefore && *videoBefore);
    const auto switched = runFor(Access::switchCollection(backend), 10s);
    ASSERT_TRUE(switched && *switched) << switched->error().description();
    const auto inputs = runFor(Access::readInputs(backend), 5s);
    ASSERT_TRUE(inputs && *inputs);
    const auto camera = runFor(Access::prepareCamera(backend, **inputs, std::nullopt), 10s);
    ASSERT_TRUE(camera);
    if (!*camera) {
        std::cout << "camera step here: " << camera->error().description() << "\n";
    }
    const auto captions = runFor(Access::prepareCaptionSource(backend, **inputs), 10s);
    ASSERT_TRUE(captions && *captions) << captions->error().description();
    const auto canvas = runFor(Access::prepareCanvas(backend), 10s);
    ASSERT_TRUE(canvas && *canvas) << canvas->error().description();
    EXPECT_TRUE(Access::previousVideoSettings(backend)) << "the canvas was changed to ours";
    Access::complete(backend, operation);

    backend.onStatus = [&reports](const std::string& status) { reports.push_back(status); };
    backend.updateCaption(
        R"({"blocks":[{"label":"A","original":"hello","translation":"你好"}],"max_lines":3,)"
        R"("top":0.5,"bottom":0.95,"left":0.1,"right":0.9,"rgba":[1,1,0,1],"font_size":32})");
    // OBS handles requests on a pool of its own threads, late on a loaded machine: the caption is looked
    // for until it shows rather than after one pause.
    std::string caption;
    const auto captionShows = [&] {
        auto asking = session.request("GetInputSettings", {{"inputName", "Vexilo Native Captions"}});
        const auto input = runFor(std::move(asking), 5s);
        caption = input && *input ? (**input)["inputSettings"].value("text", "") : "";
        return caption == "A  hello\n你好";
    };
    EXPECT_TRUE(waitUntil(captionShows, 15s))
        << "the caption in OBS: \"" << caption
        << "\"; the controller reported: " << ::testing::PrintToString(reports);
    const auto shot = runFor(
        session.request("GetSourceScreenshot",
                        {{"sourceName", "Vexilo Output"}, {"imageFormat", "png"}, {"imageWidth", 320}}),
        10s);
    ASSERT_TRUE(shot && *shot) << shot->error().description();
    EXPECT_EQ((**shot)["imageData"].get<std::string>().rfind("data:image/png;base64,", 0), 0U);

    ASSERT_TRUE(runFor(
        [](OBSBackend& owner) -> QCoro::Task<bool> {
            co_await owner.stop();
            co_return true;
        }(backend),
        20s));
    OBSSession check(platform::SystemClock::shared());
    ASSERT_TRUE(runFor(check.connect(settings->port, settings->password), 10s));
    const auto collections = runFor(check.request("GetSceneCollectionList"), 5s);
    ASSERT_TRUE(collections && *collections);
    EXPECT_EQ((**collections)["currentSceneCollectionName"], "Untitled");
    const auto video = runFor(check.request("GetVideoSettings"), 5s);
    ASSERT_TRUE(video && *video);
    for (const char* key : {"baseWidth", "baseHeight", "outputWidth", "outputHeight"}) {
        EXPECT_EQ((**video)[key], (**videoBefore)[key]) << key << " is put back";
    }
    check.disconnect();
    EXPECT_TRUE(waitUntil([&] { return !windows.isHidden(pid); }, 10s)) << "OBS shows its window again";

    // The requests' five-second limits end before the process does, so no waiting coroutine is left.
    pumpEvents(5500ms);
    ::kill(pid, SIGTERM);
    if (!obs.waitForFinished(10000)) {
        obs.kill();
        obs.waitForFinished(5000);
    }
}

}  // namespace
}  // namespace vexilo::obs::testing
