/// \file
/// Preparations against the scripted server and the fake OBS process: one table of reply scripts with the
/// request sequence and the outcome of each, the configuration cases, and stops that overtake a preparation.
#include <algorithm>
#include <filesystem>
#include <functional>

#include "OBSTestFixture.h"

namespace vexilo::obs::testing {
namespace {

/// A fresh OBS: its own collection and scene, a 1920 × 1080 canvas, one physical camera, virtual camera off
/// until started.
void scriptFreshOBS(FakeOBSServer& server) {
    // Every preparation starts by asking for this status, and the fresh-OBS sequence asks again
    // before and after StartVirtualCam; this scripted `false` is the answer whenever `decide`
    // below defers.
    server.script["GetVirtualCamStatus"] = {replied({{"outputActive", false}})};
    server.script["GetSceneCollectionList"] = {
        replied({{"currentSceneCollectionName", "Untitled"}, {"sceneCollections", {"Untitled"}}})};
    server.script["GetCurrentProgramScene"] = {replied({{"currentProgramSceneName", "Scene"}})};
    server.script["GetSceneList"] = {replied({{"scenes", {{{"sceneName", "Scene"}}}}})};
    server.script["GetInputList"] = {replied({{"inputs", Json::array()}})};
    server.script["GetInputPropertiesListPropertyItems"] = {replied(
        {{"propertyItems",
          {{{"itemName", "Integrated Camera"}, {"itemValue", "/dev/video0"}, {"itemEnabled", true}}}}})};
    // Two answers for the two GetSceneItemId requests: 3 for the physical camera, which is added
    // first, and 4 for the caption source, which is why the fresh test expects the caption item to
    // be 4.
    server.script["GetSceneItemId"] = {replied({{"sceneItemId", 3}}), replied({{"sceneItemId", 4}})};
    // The canvas the preparation finds: 1920 × 1080 at 60/1 fps. It is kept as the previous
    // settings, with fpsNumerator 60, while SetVideoSettings switches the canvas to 1280 × 720 at
    // 30/1.
    server.script["GetVideoSettings"] = {replied({{"baseWidth", 1920},
                                                  {"baseHeight", 1080},
                                                  {"outputWidth", 1920},
                                                  {"outputHeight", 1080},
                                                  {"fpsNumerator", 60},
                                                  {"fpsDenominator", 1}})};
    // The scripted server consults `decide` before the script, and a `nullopt` falls back to the
    // script. After StartVirtualCam has been recorded, the status reads active, which ends the
    // wait. Cases that clear `decide` never see the camera come up and end with a timeout.
    // Capturing `server` by reference works because the lambda is stored in that same server.
    server.decide = [&server](const std::string& type, const Json&) -> std::optional<Answer> {
        if (type != "GetVirtualCamStatus") {
            return std::nullopt;
        }
        const auto types = server.requestTypes();
        const bool started = std::find(types.begin(), types.end(), "StartVirtualCam") != types.end();
        return started ? std::optional(replied({{"outputActive", true}})) : std::nullopt;
    };
}

// The exact order of a preparation on a fresh OBS. The camera input is created, given its device,
// then enabled, transformed and placed. The caption input follows, enabled and placed but not
// transformed. The canvas is set, the program scene switched, and the status is read before and
// after StartVirtualCam.
const std::vector<std::string> kFreshSequence = {"GetVirtualCamStatus",
                                                 "GetSceneCollectionList",
                                                 "GetCurrentProgramScene",
                                                 "CreateSceneCollection",
                                                 "SetCurrentSceneCollection",
                                                 "GetSceneList",
                                                 "CreateScene",
                                                 "GetInputList",
                                                 "CreateInput",
                                                 "GetInputPropertiesListPropertyItems",
                                                 "SetInputSettings",
                                                 "GetSceneItemId",
                                                 "SetSceneItemEnabled",
                                                 "SetSceneItemTransform",
                                                 "SetSceneItemIndex",
                                                 "CreateInput",
                                                 "GetSceneItemId",
                                                 "SetSceneItemEnabled",
                                                 "SetSceneItemIndex",
                                                 "GetVideoSettings",
                                                 "SetVideoSettings",
                                                 "SetCurrentProgramScene",
                                                 "GetVirtualCamStatus",
                                                 "StartVirtualCam",
                                                 "GetVirtualCamStatus"};

// Each test starts from a fresh OBS script and has a v4l2loopback directory under the folder the
// backend is given as its modules path, as in the table test's Services.
class OBSPrepareTest : public OBSTest {
  protected:
    OBSPrepareTest() {
        std::filesystem::create_directories(folder.path() / "modules" / "v4l2loopback");
        scriptFreshOBS(server);
    }
    // The outer optional is what `drive` returns for the task. The tests check that it is set
    // before reading the Expected inside it.
    std::optional<Expected<void, OBSError>> prepare(std::optional<std::string> camera = std::nullopt) {
        return drive(backend->prepare(std::move(camera)));
    }
    // Finds the zero-based `nth` request of `type`. The post-decrement skips earlier matches: with
    // nth = 1 the first match compares 1 == 0 and leaves 0, so the second match returns. JSON null
    // means there were fewer matches.
    Json sent(const std::string& type, int nth = 0) const {
        for (const auto& [requestType, data] : server.requests()) {
            if (requestType == type && nth-- == 0) {
                return data;
            }
        }
        return nullptr;
    }
    // How many times a request of `type` was sent, over every request recorded so far.
    long count(const std::string& type) const {
        const auto types = server.requestTypes();
        return std::count(types.begin(), types.end(), type);
    }
};

TEST_F(OBSPrepareTest, FreshOBSOnAFullHDCanvas) {
    const auto prepared = prepare();
    ASSERT_TRUE(prepared && *prepared) << prepared->error().description();
    EXPECT_EQ(server.requestTypes(), kFreshSequence);
    // The fake launch yields process 4242, which is hidden twice and never terminated, because
    // this preparation succeeds.
    EXPECT_EQ(processes.calls, (std::vector<std::string>{"launch", "hide 4242", "hide 4242"}));
    EXPECT_TRUE(Access::launchedOBS(*backend));
    EXPECT_TRUE(Access::previouslyHidden(*backend));
    EXPECT_FALSE(Access::initialVirtualCameraActive(*backend));
    EXPECT_TRUE(Access::startedVirtualCamera(*backend));
    EXPECT_TRUE(Access::prepared(*backend));
    EXPECT_FALSE(Access::preparing(*backend));
    EXPECT_EQ(Access::previousCollection(*backend), "Untitled");
    EXPECT_EQ(Access::previousScene(*backend), "Scene");
    EXPECT_EQ(Access::previousVideoSettings(*backend)->at("fpsNumerator"), 60);
    EXPECT_EQ(Access::captionItem(*backend), 4);
    // The camera input is created with an empty device_id. The device is chosen afterwards from
    // the listed property items and sent by SetInputSettings.
    EXPECT_EQ(sent("CreateInput"), (Json{{"sceneName", "Vexilo Output"},
                                         {"inputName", "Vexilo Physical Camera"},
                                         {"inputKind", "v4l2_input"},
                                         {"inputSettings", {{"device_id", ""}}},
                                         {"sceneItemEnabled", true}}));
    // The only enabled, non-virtual listed device, /dev/video0, becomes the camera's device.
    EXPECT_EQ(sent("SetInputSettings"), (Json{{"inputName", "Vexilo Physical Camera"},
                                              {"overlay", true},
                                              {"inputSettings", {{"device_id", "/dev/video0"}}}}));
    EXPECT_EQ(sent("SetSceneItemTransform")["sceneItemTransform"]["boundsType"], "OBS_BOUNDS_SCALE_INNER");
    // Index 1 picks the second CreateInput, the caption text source, and its font settings.
    EXPECT_EQ(sent("CreateInput", 1)["inputSettings"]["font"],
              (Json{{"face", "Noto Sans CJK SC"}, {"style", "Regular"}, {"flags", 0}, {"size", 32}}));
    EXPECT_EQ(sent("SetSceneItemIndex", 1)["sceneItemIndex"], 1);
    // The canvas becomes 1280 × 720 at 30/1, whatever the 1920 × 1080 at 60/1 it replaced.
    EXPECT_EQ(sent("SetVideoSettings"), (Json{{"baseWidth", 1280},
                                              {"baseHeight", 720},
                                              {"outputWidth", 1280},
                                              {"outputHeight", 720},
                                              {"fpsNumerator", 30},
                                              {"fpsDenominator", 1}}));
    EXPECT_EQ(statuses.front(), "正在后台启动 OBS…");
    EXPECT_EQ(statuses.back(), "OBS Virtual Camera 已就绪，请在通话中选择它");

    // A second preparation of an output that is already prepared must send nothing, so the
    // recorded frames are cleared to detect any traffic.
    server.frames.clear();
    const auto again = prepare();
    ASSERT_TRUE(again && *again);
    EXPECT_TRUE(server.frames.empty()) << "a prepared output returns at once";
}

TEST_F(OBSPrepareTest, ReplyScriptsAndTheirOutcomes) {
    // One row per reply script. `script` is applied after the fresh-OBS script, `camera` is passed
    // to prepare, and `error` is the expected description, or success when empty. `absent` and
    // `present` name request types or fake process calls.
    const struct {
        const char* what;
        std::function<void(FakeOBSServer&, FakeOBSProcesses&)> script;
        std::optional<std::string> camera;
        std::optional<std::string> error;
        std::vector<std::string> absent;
        std::vector<std::string> present;
    } cases[] = {
        {"everything present and running",
         [](FakeOBSServer& obs, FakeOBSProcesses& processes) {
             // Two OBS processes are already running. The row expects "hide 23" and no "launch",
             // so the one at /usr/bin/obs is used and nothing is started.
             processes.processes = {{17, "/opt/obs/bin/obs"}, {23, "/usr/bin/obs"}};
             // With `decide` cleared, the status script answers active from the first request, and
             // StartVirtualCam must not be sent.
             obs.decide = nullptr;
             obs.script["GetVirtualCamStatus"] = {replied({{"outputActive", true}})};
             // The collection, scene and inputs already exist under the names the preparation
             // creates, so no Create* request may appear.
             obs.script["GetSceneCollectionList"] = {replied({{"currentSceneCollectionName", "Vexilo Native"},
                                                              {"sceneCollections", {"A", "Vexilo Native"}}})};
             obs.script["GetSceneList"] = {replied({{"scenes", {{{"sceneName", "Vexilo Output"}}}}})};
             // These existing inputs lead to at least one RemoveInput and no CreateInput.
             obs.script["GetInputList"] = {replied({{"inputs",
                                                     {{{"inputName", "Vexilo Physical Camera"}},
                                                      {{"inputName", "Vexilo Native Captions"}},
                                                      {{"inputName", "Vexilo Native Frames"}}}}})};
             // The base canvas is already 1280 × 720, and no SetVideoSettings is expected even
             // though the output size differs.
             obs.script["GetVideoSettings"] = {replied(
                 {{"baseWidth", 1280}, {"baseHeight", 720}, {"outputWidth", 1920}, {"outputHeight", 1080}})};
         },
         std::nullopt,
         std::nullopt,
         {"CreateSceneCollection", "CreateScene", "CreateInput", "SetVideoSettings", "StartVirtualCam",
          "launch"},
         {"RemoveInput", "hide 23"}},
        {"only virtual, OBS, NDI and disabled cameras",
         [](FakeOBSServer& obs, FakeOBSProcesses&) {
             // Every device here is excluded: one by its virtual-camera name, one NDI, one dummy,
             // one disabled, and one with an empty value. The preparation fails before it reaches
             // SetVideoSettings.
             obs.script["GetInputPropertiesListPropertyItems"] = {
                 replied({{"propertyItems",
                           {{{"itemName", "OBS Virtual Camera"}, {"itemValue", "/dev/video9"}},
                            {{"itemName", "NDI Source"}, {"itemValue", "/dev/video5"}},
                            {{"itemName", "Dummy video device"}, {"itemValue", "/dev/obs-loop"}},
                            {{"itemName", "Built-in"}, {"itemValue", "/dev/video0"}, {"itemEnabled", false}},
                            {{"itemName", "Empty"}, {"itemValue", ""}}}}})};
         },
         std::nullopt,
         "OBS 未找到所选物理摄像头；请连接摄像头后重试。",
         {"SetVideoSettings"},
         {}},
        {"the chosen camera is a virtual one",
         [](FakeOBSServer& obs, FakeOBSProcesses&) {
             // Choosing /dev/video4 explicitly does not get past the virtual-device check, and the
             // real /dev/video0 is not substituted.
             obs.script["GetInputPropertiesListPropertyItems"] = {
                 replied({{"propertyItems",
                           {{{"itemName", "Real"}, {"itemValue", "/dev/video0"}},
                            {{"itemName", "Virtual Cam"}, {"itemValue", "/dev/video4"}}}}})};
         },
         "/dev/video4",
         "OBS 未找到所选物理摄像头；请连接摄像头后重试。",
         {},
         {}},
        {"no scene item identifiers",
         [](FakeOBSServer& obs, FakeOBSProcesses&) { obs.script["GetSceneItemId"] = {Answer{}}; },
         std::nullopt,
         std::nullopt,
         {"SetSceneItemEnabled", "SetSceneItemTransform", "SetSceneItemIndex"},
         {}},
        {"scene item identifiers beyond the 64-bit signed range are none, never the largest one",
         [](FakeOBSServer& obs, FakeOBSProcesses&) {
             // 2^63 is one past the largest signed 64-bit value. Both identifiers must read as no
             // identifier, like the empty answer in the row above, so no item request follows.
             const Json beyond = {{"sceneItemId", std::uint64_t{1} << 63U}};
             obs.script["GetSceneItemId"] = {replied(beyond), replied(beyond)};
         },
         std::nullopt,
         std::nullopt,
         {"SetSceneItemEnabled", "SetSceneItemTransform", "SetSceneItemIndex"},
         {}},
        {"not ready for a while",
         [](FakeOBSServer& obs, FakeOBSProcesses&) {
             // Three failures with code 207 are retried until the fourth answer, after which
             // StartVirtualCam is sent.
             obs.script["GetVirtualCamStatus"] = {failed(207), failed(207), failed(207),
                                                  replied({{"outputActive", false}})};
         },
         std::nullopt,
         std::nullopt,
         {},
         {"StartVirtualCam"}},
        {"a camera that never starts",
         [](FakeOBSServer& obs, FakeOBSProcesses&) { obs.decide = nullptr; },
         std::nullopt,
         "OBS 虚拟摄像头初始化超时；请检查 OBS 摄像头扩展是否已启用，然后重试。",
         {},
         {}},
        {"an invalid status",
         [](FakeOBSServer& obs, FakeOBSProcesses&) {
             obs.decide = nullptr;
             // The first status is a boolean. The second, a string, fails the preparation before
             // any StartVirtualCam.
             obs.script["GetVirtualCamStatus"] = {replied({{"outputActive", false}}),
                                                  replied({{"outputActive", "yes"}})};
         },
         std::nullopt,
         "OBS 返回的摄像头状态无效。",
         {"StartVirtualCam"},
         {}},
        {"no virtual camera module (604)",
         [](FakeOBSServer& obs, FakeOBSProcesses&) { obs.script["GetVirtualCamStatus"] = {failed(604)}; },
         std::nullopt,
         "OBS GetVirtualCamStatus 失败（604），请检查 OBS 输出状态。",
         {"GetSceneList"},
         {"terminate 4242"}},
        {"OBS not installed",
         [](FakeOBSServer&, FakeOBSProcesses& processes) {
             // The launcher's own error text must come back unchanged, and no request reaches the
             // server.
             processes.launchResult = Unexpected(failure("未找到经过验证的 OBS：/usr/bin/obs"));
         },
         std::nullopt,
         "未找到经过验证的 OBS：/usr/bin/obs",
         {"GetVirtualCamStatus"},
         {}},
    };
    // Each row gets its own server and fake processes, while the folder and clock are the
    // fixture's and are shared across rows.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        FakeOBSServer obs;
        FakeOBSProcesses fakeProcesses;
        scriptFreshOBS(obs);
        entry.script(obs, fakeProcesses);
        // The INI in the shared folder is rewritten so the controller connects to this row's
        // server.
        writeIni("[OBSWebSocket]\nServerEnabled=true\nServerPort=" + std::to_string(obs.port()) + "\n");
        OBSBackend controller(OBSBackend::Services{.clock = &clock,
                                                   .processes = &fakeProcesses,
                                                   .obsConfig = folder.path(),
                                                   .modules = folder.path() / "modules"});
        const auto outcome = drive(controller.prepare(entry.camera));
        ASSERT_TRUE(outcome);
        if (entry.error) {
            ASSERT_FALSE(*outcome);
            EXPECT_EQ(outcome->error().description(), *entry.error);
            // A failed preparation must leave the session disconnected.
            EXPECT_FALSE(Access::session(controller).connected()) << "a failed preparation stops";
        } else {
            EXPECT_TRUE(*outcome) << outcome->error().description();
        }
        // Process calls are appended to the request types, so `absent` and `present` can name
        // either kind, for example "launch" or "hide 23".
        auto seen = obs.requestTypes();
        seen.insert(seen.end(), fakeProcesses.calls.begin(), fakeProcesses.calls.end());
        for (const auto& type : entry.absent) {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), type), 0) << type;
        }
        for (const auto& type : entry.present) {
            EXPECT_GT(std::count(seen.begin(), seen.end(), type), 0) << type;
        }
        // Only a successful preparation is stopped. A failed one has already stopped itself.
        if (*outcome) {
            drive(controller.stop());
        }
        // Three rounds of events and an hour each let timers left by this row come due and run
        // before the next row uses the same clock.
        for (int round = 0; round < 3; ++round) {
            pumpEvents();
            clock.advance(1h);
        }
    }
}

TEST_F(OBSPrepareTest, VirtualCameraStartsOnADoublingIntervalUntilTheTimeout) {
    // Without `decide` the status never turns active, so StartVirtualCam keeps being retried until
    // the preparation gives up.
    server.decide = nullptr;
    std::vector<std::chrono::milliseconds> starts;
    const auto begun = clock.uptime();
    server.onRequest = [&](const std::string& type, const Json&) {
        if (type == "StartVirtualCam") {
            // Each start's time since the test began, taken on the test clock.
            starts.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(clock.uptime() - begun));
        }
    };
    const auto prepared = prepare();
    ASSERT_TRUE(prepared && !*prepared);
    // The ending error carries code 207.
    EXPECT_EQ(prepared->error().code(), 207);
    ASSERT_EQ(starts.size(), 5U);
    for (std::size_t index = 1; index < starts.size(); ++index) {
        const auto gap = starts[index] - starts[index - 1];
        // The gaps double: at least 1000, 2000, 4000 and 8000 ms, each at most 400 ms longer. The
        // fifth start therefore comes 15 s or more after the first.
        EXPECT_GE(gap, std::chrono::milliseconds(1000 << (index - 1))) << index;
        EXPECT_LE(gap, std::chrono::milliseconds((1000 << (index - 1)) + 400)) << index;
    }
}

// A launched OBS opens its WebSocket server a while after it starts: thirty tries half a second apart, within
// twenty seconds.
TEST_F(OBSPrepareTest, ALaunchedOBSIsTriedThirtyTimesWithinTwentySeconds) {
    // Rows run in order on the fixture's server, and each `script` changes it without undoing the
    // previous row's change.
    const struct {
        const char* what;
        std::function<void()> script;
        int connections;
        std::chrono::milliseconds least;
        std::chrono::milliseconds most;
    } cases[] = {
        {"refused at once", [&] { server.hello = "not a hello"; }, 30, 14500ms, 15500ms},
        // Each try waits five seconds for the Hello; the fourth ends past the deadline.
        {"never greeting", [&] { server.silentHandshake = true; }, 4, 21500ms, 22500ms},
    };
    for (const auto& [what, script, connections, least, most] : cases) {
        SCOPED_TRACE(what);
        script();
        // The counter is reset so each row counts only its own connection attempts.
        server.connections = 0;
        const auto begun = clock.uptime();
        const auto prepared = prepare();
        const auto took = clock.uptime() - begun;
        ASSERT_TRUE(prepared && !*prepared);
        // For "refused at once": 30 tries half a second apart take about 15 s, inside the
        // 14.5–15.5 s window.
        EXPECT_EQ(server.connections, connections);
        EXPECT_GE(took, least);
        EXPECT_LE(took, most);
    }
}

TEST_F(OBSPrepareTest, ConfigurationCases) {
    const auto port = std::to_string(server.port());
    // Each row gives the plugin's config.json, the INI, or both, and the expected error. An empty
    // error means success with this server's port and an empty password.
    const struct {
        std::optional<std::string> json;
        std::optional<std::string> ini;
        std::optional<std::string> error;
    } cases[] = {
        {R"({"server_enabled":false,"server_port":)" + port + "}", std::nullopt,
         "请在 OBS 工具中启用 WebSocket 服务器后重试。"},
        {R"({"server_enabled":"true"})", std::nullopt, "请在 OBS 工具中启用 WebSocket 服务器后重试。"},
        {R"({"server_enabled":true,"server_port":0})", std::nullopt, "OBS WebSocket 端口无效。"},
        {R"({"server_enabled":true,"server_port":70000})", std::nullopt, "OBS WebSocket 端口无效。"},
        {"[1]", std::nullopt, "请在 OBS 工具中启用 WebSocket 服务器后重试。"},
        {R"({"server_enabled":true,"server_port":)" + port + R"(,"server_password":7})", std::nullopt,
         std::nullopt},
        {std::nullopt, "[OBSWebSocket]\nServerEnabled=false\nServerPort=" + port + "\n",
         "请在 OBS 工具中启用 WebSocket 服务器后重试。"},
        {std::nullopt, "[OBSWebSocket]\nServerEnabled=true\nServerPort=70000\n", "OBS WebSocket 端口无效。"},
        {std::nullopt, "[OBSWebSocket]\r\nServerEnabled=true\r\nServerPort=" + port + "\r\n", std::nullopt},
    };
    for (const auto& [json, ini, error] : cases) {
        SCOPED_TRACE(json.value_or(ini.value_or("")));
        // The plugin config is removed every row, so a JSON file from an earlier row cannot leak
        // into an INI-only row.
        std::filesystem::remove_all(folder.path() / "plugin_config");
        if (json) {
            std::filesystem::create_directories(folder.path() / "plugin_config" / "obs-websocket");
            std::ofstream(folder.path() / "plugin_config" / "obs-websocket" / "config.json") << *json;
        }
        // The INI is always written: empty for JSON rows, so only the JSON decides there.
        writeIni(ini.value_or(""));
        const auto settings = readOBSWebSocketSettings(folder.path());
        if (error) {
            ASSERT_FALSE(settings);
            EXPECT_EQ(settings.error().description(), *error);
        } else {
            ASSERT_TRUE(settings) << settings.error().description();
            EXPECT_EQ(settings->port, server.port());
            EXPECT_EQ(settings->password, "");
        }
    }
    // A port given as text, as a fraction or beyond the 64-bit signed range, or none, is the default; a
    // malformed file's own error passes through.
    std::filesystem::create_directories(folder.path() / "plugin_config" / "obs-websocket");
    for (const char* unread : {R"("4456")", "4456.0", "9223372036854775808"}) {
        std::ofstream(folder.path() / "plugin_config" / "obs-websocket" / "config.json")
            << R"({"server_enabled":true,"server_port":)" << unread << R"(,"server_password":"pw"})";
        const auto settings = readOBSWebSocketSettings(folder.path());
        ASSERT_TRUE(settings) << unread << ": " << settings.error().description();
        EXPECT_EQ(settings->port, 4455) << unread;
        EXPECT_EQ(settings->password, "pw") << unread;
    }
    std::ofstream(folder.path() / "plugin_config" / "obs-websocket" / "config.json") << "{broken";
    const auto broken = drive(backend->prepare(std::nullopt));
    ASSERT_TRUE(broken && !*broken);
    // The malformed file fails the preparation with an error whose failure() is false.
    EXPECT_FALSE(broken->error().failure()) << broken->error().description();
    std::filesystem::remove_all(folder.path() / "plugin_config");
    // The password keeps everything after the first '=' on its line, commas and later '='
    // included: "a,b=c".
    writeIni("[OBSWebSocket]\nServerEnabled=true\nAuthRequired=true\nServerPassword=a,b=c\n");
    EXPECT_EQ(readOBSWebSocketSettings(folder.path())->password, "a,b=c");
    // With neither the plugin config nor global.ini present, reading the settings fails.
    std::filesystem::remove(folder.path() / "global.ini");
    EXPECT_FALSE(readOBSWebSocketSettings(folder.path()));
}

TEST_F(OBSPrepareTest, StopDuringARequestEndsThePreparationWithThatRequestsError) {
    std::optional<QCoro::Task<>> stopping;
    // GetSceneList is never answered, so the preparation is held inside that request.
    server.script["GetSceneList"] = {Answer{.silent = true}};
    server.onRequest = [&](const std::string& type, const Json&) {
        if (type == "GetSceneList") {
            // The stop starts while the request is pending. Its task is kept in `stopping` for the
            // rest of the test.
            stopping.emplace(backend->stop());
        }
    };
    const auto prepared = prepare();
    ASSERT_TRUE(prepared && !*prepared);
    // The pending request ends with the closed connection's error, not a timeout, and that error
    // becomes the preparation's result.
    EXPECT_EQ(prepared->error().description(), "OBS 连接已关闭。");
    // Exactly one "stopped" status shows that stop() ran once, even though the preparation also
    // ended.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "OBS 视频输出已停止"), 1) << "stop() ran once";
    EXPECT_FALSE(Access::preparing(*backend));
    EXPECT_FALSE(Access::session(*backend).connected());
}

TEST_F(OBSPrepareTest, StopDuringTheLaunchQuitsTheOBSItLaunched) {
    std::optional<QCoro::Task<>> stopping;
    // The hook runs stop() in the middle of the launch.
    processes.duringLaunch = [&] { stopping.emplace(backend->stop()); };
    const auto prepared = prepare();
    ASSERT_TRUE(prepared && !*prepared);
    EXPECT_TRUE(prepared->error().isCancellation());
    // The OBS this preparation launched is hidden, then terminated by the stop.
    EXPECT_EQ(processes.calls, (std::vector<std::string>{"launch", "hide 4242", "terminate 4242"}));
    EXPECT_FALSE(Access::application(*backend));
    // No frame reached the server, so the preparation stopped before connecting.
    EXPECT_TRUE(server.frames.empty());
}

TEST_F(OBSPrepareTest, SecondPreparationWhileOneRunsIsRefused) {
    server.script["GetSceneList"] = {Answer{.silent = true}};
    std::optional<Expected<void, OBSError>> second;
    // While the first preparation waits on the unanswered GetSceneList, a second is started. A
    // small coroutine stores its result in `second`.
    server.onRequest = [&](const std::string& type, const Json&) {
        if (type == "GetSceneList") {
            [](QCoro::Task<Expected<void, OBSError>> task,
               std::optional<Expected<void, OBSError>>& out) -> QCoro::Task<> {
                out.emplace(co_await std::move(task));
            }(backend->prepare(std::nullopt), second);
        }
    };
    const auto first = prepare();
    // The second preparation is refused at once with the "starting" message.
    ASSERT_TRUE(second && !*second);
    EXPECT_EQ(second->error().description(), "OBS 正在启动，请稍候。");
    ASSERT_TRUE(first && !*first);
    // With nobody stopping it, the first preparation ends when its unanswered request times out.
    EXPECT_EQ(first->error().description(), "OBS 请求超时：GetSceneList");
}

}  // namespace
}  // namespace vexilo::obs::testing
