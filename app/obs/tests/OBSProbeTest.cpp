/// \file
/// vexilo-obs-probe as a program: a layout, one request against the scripted server, and a video output
/// with OBS counted as running (nothing launched) from preparation through a caption to the stop.
#include <QProcess>
#include <fstream>
#include <sstream>

#include "FakeOBSServer.h"
#include "OBSTestFixture.h"
#include "TemporaryFolder.h"
#include "app/obs/OBSBackend.h"
#include "app/obs/OBSCaptionLayout.h"

namespace vexilo::obs::testing {
namespace {

// One block with label "A", so the caption text is "A  hello\n你好": label, two spaces, original,
// newline, translation, as the video test checks.
const std::string kScene =
    R"({"blocks":[{"label":"A","original":"hello","translation":"你好"}],"max_lines":3,)"
    R"("top":0.5,"bottom":0.95,"left":0.1,"right":0.9,"rgba":[1,1,0,1],"font_size":32})";

class OBSProbeTest : public ::testing::Test {
  protected:
    // The password contains a comma, so it must survive both the INI and the command line.
    OBSProbeTest() {
        server.password = "pass,word";
        std::filesystem::create_directories(folder.path() / "obs-studio");
        std::ofstream(folder.path() / "obs-studio" / "global.ini")
            << "[OBSWebSocket]\nServerEnabled=true\nServerPort=" << server.port()
            << "\nAuthRequired=true\nServerPassword=" << *server.password << "\n";
        auto environment = QProcessEnvironment::systemEnvironment();
        // The config is written under obs-studio in the temporary folder, and XDG_CONFIG_HOME
        // points the probe at it.
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString(folder.path().string()));
        // DISPLAY is removed because the probe runs Qt with the offscreen platform and must not
        // need a display.
        environment.remove("DISPLAY");
        probe.setEnvironment(environment.toStringList());
        probe.setProgram(VEXILO_OBS_PROBE);
    }
    ~OBSProbeTest() override {
        // A probe still running from a failed test is killed and reaped.
        if (probe.state() != QProcess::NotRunning) {
            probe.kill();
            probe.waitForFinished();
        }
    }

    /// Starts the probe with `arguments` and `input` (closed after it), and waits for its end.
    int run(const QStringList& arguments, const std::string& input = "") {
        // Input is written and then stdin is closed, so commands that read to the end of input can
        // finish. A crash returns -1 instead of an exit code.
        probe.setArguments(arguments);
        probe.start();
        probe.write(QByteArray::fromStdString(input));
        probe.closeWriteChannel();
        EXPECT_TRUE(waitUntil([this] { return probe.state() == QProcess::NotRunning; }, 20s))
            << "the probe ends";
        output += probe.readAllStandardOutput().toStdString();
        return probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1;
    }
    /// The JSON lines printed so far.
    std::vector<Json> lines() {
        // Output accumulates across calls and is parsed again in full each time. A line that is
        // not JSON becomes a discarded value instead of throwing.
        output += probe.readAllStandardOutput().toStdString();
        std::vector<Json> parsed;
        std::istringstream stream(output);
        for (std::string line; std::getline(stream, line);) {
            parsed.push_back(Json::parse(line, nullptr, false));
        }
        return parsed;
    }
    std::string errors() { return probe.readAllStandardError().toStdString(); }

    FakeOBSServer server;
    vexilo::testing::TemporaryFolder folder;
    QProcess probe;
    std::string output;
};

TEST_F(OBSProbeTest, LayoutPrintsTheLayoutAndTextSettingsOrTheError) {
    ASSERT_EQ(run({"layout"}, kScene), 0) << errors();
    const auto expected = captionLayout(kScene);
    ASSERT_TRUE(expected);
    ASSERT_EQ(lines().size(), 1U);
    const Json printed = lines().front();
    EXPECT_EQ(printed["text"], expected->text);
    EXPECT_EQ(printed["x"], expected->x);
    EXPECT_EQ(printed["y"], expected->y);
    EXPECT_EQ(printed["fontSize"], expected->fontSize);
    EXPECT_EQ(printed["color"], expected->color);
    EXPECT_EQ(printed["textSettings"], textSettings(expected->text, expected->fontSize, expected->color));

    output.clear();
    // An empty block list is an error line and status 1.
    EXPECT_EQ(run({"layout"}, R"({"blocks":[]})"), 1);
    ASSERT_EQ(lines().size(), 1U);
    EXPECT_TRUE(lines().front()["error"].is_string());
}

TEST_F(OBSProbeTest, RequestPrintsTheResponseDataOrTheFailure) {
    server.script["GetVersion"] = {replied({{"obsVersion", "29.0.2"}})};
    const QString port = QString::number(server.port());
    // The password with a comma is passed as one argument and accepted.
    ASSERT_EQ(run({"request", "--port", port, "--password", "pass,word", "GetVersion"}), 0) << errors();
    EXPECT_EQ(lines(), std::vector<Json>{Json({{"obsVersion", "29.0.2"}})});

    output.clear();
    server.script["SetCurrentProgramScene"] = {failed(600)};
    EXPECT_EQ(run({"request", "--port", port, "--password", "pass,word", "SetCurrentProgramScene",
                   R"({"sceneName":"Missing"})"}),
              1);
    EXPECT_TRUE(errors().ends_with("OBS SetCurrentProgramScene 失败（600），请检查 OBS 输出状态。\n"));
    // The DATA argument is forwarded unchanged as the request's data.
    EXPECT_EQ(server.requests().back().second, (Json{{"sceneName", "Missing"}}));

    // A wrong password fails with status 1, and the password text must not appear on stderr.
    EXPECT_EQ(run({"request", "--port", port, "--password", "wrong-password", "GetVersion"}), 1);
    EXPECT_EQ(errors().find("wrong-password"), std::string::npos);
    // A non-numeric port makes argument parsing fail, which gives the usage status 2.
    EXPECT_EQ(run({"request", "--port", "many", "GetVersion"}), 2) << "a port as text is a usage error";
}

TEST_F(OBSProbeTest, VideoWithOBSCountedAsRunningPreparesCaptionsAndStops) {
    // The camera is already active. The second collection listing shows the switch to Vexilo
    // Native, so the stop restores "Untitled".
    server.script["GetVirtualCamStatus"] = {replied({{"outputActive", true}})};
    server.script["GetSceneCollectionList"] = {
        replied({{"currentSceneCollectionName", "Untitled"}, {"sceneCollections", {"Untitled"}}}),
        replied({{"currentSceneCollectionName", "Vexilo Native"},
                 {"sceneCollections", {"Untitled", "Vexilo Native"}}})};
    server.script["GetInputPropertiesListPropertyItems"] = {replied(
        {{"propertyItems",
          {{{"itemName", "Integrated Camera"}, {"itemValue", "/dev/video0"}, {"itemEnabled", true}}}}})};
    // Stdin stays open, so after "ok" the probe keeps waiting for scene lines.
    probe.setArguments({"video", "--no-process"});
    probe.start();
    ASSERT_TRUE(waitUntil([this] { return !lines().empty() && lines().back().contains("ok"); }, 20s))
        << output << errors();
    EXPECT_EQ(lines().front(), (Json{{"status", "正在后台启动 OBS…"}}));
    EXPECT_EQ(lines().back(), (Json{{"ok", true}}));

    probe.write(QByteArray::fromStdString(kScene + "\n"));
    // Only the first SetInputSettings for the captions input is checked, and it must carry the
    // full caption text.
    const auto captionSent = [this] {
        for (const auto& [type, data] : server.requests()) {
            if (type == "SetInputSettings" && data["inputName"] == "Vexilo Native Captions") {
                return data["inputSettings"].value("text", "") == "A  hello\n你好";
            }
        }
        return false;
    };
    EXPECT_TRUE(waitUntil(captionSent, 20s));

    // Closing stdin is the end of input that stops the output. The probe must exit 0 after
    // restoring the previous collection as its last request.
    probe.closeWriteChannel();
    ASSERT_TRUE(waitUntil([this] { return probe.state() == QProcess::NotRunning; }, 20s))
        << "end of input stops";
    EXPECT_EQ(probe.exitCode(), 0) << errors();
    EXPECT_EQ(lines().back(), (Json{{"status", "OBS 视频输出已停止"}}));
    EXPECT_EQ(
        server.requests().back(),
        (std::pair<std::string, Json>{"SetCurrentSceneCollection", {{"sceneCollectionName", "Untitled"}}}));
}

}  // namespace
}  // namespace vexilo::obs::testing
