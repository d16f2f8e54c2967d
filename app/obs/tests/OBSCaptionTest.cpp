/// \file
/// The caption layout as a table, the caption worker's pacing and coalescing on the fake clock, and the
/// stop cases.
#include "OBSTestFixture.h"
#include "app/obs/OBSCaptionLayout.h"

namespace vexilo::obs::testing {
namespace {

// The scene JSON is built by concatenation. blocks and rgba are pasted in raw, and std::to_string
// writes doubles with six decimals, so 0.75 becomes "0.750000", which is still valid JSON.
// Defaults are max_lines 3 and a band from 0.0625 to 0.9375.
std::string sceneJSON(const std::string& blocks, double top, double bottom, double fontSize, int maxLines = 3,
                      const std::string& rgba = "[1,1,1,1]", double left = 0.0625, double right = 0.9375) {
    return R"({"blocks":)" + blocks + R"(,"max_lines":)" + std::to_string(maxLines) + R"(,"top":)" +
           std::to_string(top) + R"(,"bottom":)" + std::to_string(bottom) + R"(,"left":)" +
           std::to_string(left) + R"(,"right":)" + std::to_string(right) + R"(,"rgba":)" + rgba +
           R"(,"font_size":)" + std::to_string(fontSize) + "}";
}

constexpr char kHello[] = R"([{"label":"A","original":"hello","translation":"你好"}])";

// The expected numbers bear out a 1280×720 canvas: left 0.0625 gives x 80 and bottom 0.9375 gives
// y 675. A font size of 4 rises to 8 and 200 falls to 96, at which only the newest line "你好" fits.
// top equal to bottom leaves no text at y 648. max_lines 2 keeps "four\nfive", and 0 or negative
// keeps nothing. Clamped rgba [1.2,-0.5,0.5,1] packs as 0xFF8000FF, with alpha in the top byte and
// red in the lowest. A band from -1 to 2 clamps to x 0 and y 720.
TEST(CaptionLayout, Table) {
    const std::string five =
        R"([{"original":"one"},{"original":"two"},{"original":"three"},{"original":"four"},)"
        R"({"original":"five"}])";
    const struct {
        std::string scene;
        std::string text;
        double x, y, fontSize;
        std::uint32_t color;
    } cases[] = {
        {sceneJSON(kHello, 0.75, 0.9375, 32), "A  hello\n你好", 80, 675, 32, 0xFFFFFFFF},
        {sceneJSON(kHello, 0.75, 0.9375, 4), "A  hello\n你好", 80, 675, 8, 0xFFFFFFFF},
        {sceneJSON(kHello, 0.75, 0.9375, 200), "你好", 80, 675, 96, 0xFFFFFFFF},
        {sceneJSON(kHello, 0.9, 0.9, 32), "", 80, 648, 32, 0xFFFFFFFF},
        {sceneJSON(five, 0, 1, 16, 2), "four\nfive", 80, 720, 16, 0xFFFFFFFF},
        {sceneJSON(five, 0, 1, 16, 0), "", 80, 720, 16, 0xFFFFFFFF},
        {sceneJSON(five, 0, 1, 16, -3), "", 80, 720, 16, 0xFFFFFFFF},
        {sceneJSON(R"([{"label":"X"},{"label":"","translation":"only"}])", 0, 1, 16), "only", 80, 720, 16,
         0xFFFFFFFF},
        {sceneJSON(kHello, 0, 1, 16, 3, "[1,1,1]"), "A  hello\n你好", 80, 720, 16, 0xFFFFFFFF},
        {sceneJSON(kHello, 0, 1, 16, 3, "[1.2,-0.5,0.5,1]"), "A  hello\n你好", 80, 720, 16, 0xFF8000FF},
        {sceneJSON(kHello, -1, 2, 16, 3, "[1,1,1,1]", -1, 2), "A  hello\n你好", 0, 720, 16, 0xFFFFFFFF},
    };
    for (const auto& [scene, text, x, y, fontSize, color] : cases) {
        const auto layout = captionLayout(scene);
        ASSERT_TRUE(layout) << scene << ": " << layout.error().description();
        EXPECT_EQ(*layout, (CaptionLayout{text, x, y, fontSize, color})) << scene << " → " << layout->text;
    }
    // textSettings does not pass the size through as is: 16.25 with a last argument of 1 must come
    // out as the integer 33.
    EXPECT_EQ(textSettings("", 16.25, 1)["font"]["size"], 33);
}

// A single 81-character line fits the full band. The narrow 0.4–0.6 band wraps it into at least
// three lines, and with max_lines 1 the line kept is the last wrapped one. A translation of 180
// spaces must still lay out.
TEST(CaptionLayout, WrapsAtTheBandWidthAndKeepsTheNewestLines) {
    const std::string longText =
        R"([{"original":")" + std::string(40, 'w') + " " + std::string(40, 'x') + R"("}])";
    const auto wide = captionLayout(sceneJSON(longText, 0, 1, 16, 10));
    const auto narrow = captionLayout(sceneJSON(longText, 0, 1, 16, 10, "[1,1,1,1]", 0.4, 0.6));
    const auto oneLine = captionLayout(sceneJSON(longText, 0, 1, 16, 1, "[1,1,1,1]", 0.4, 0.6));
    ASSERT_TRUE(wide && narrow && oneLine);
    EXPECT_EQ(wide->text, std::string(40, 'w') + " " + std::string(40, 'x'));
    EXPECT_GT(std::count(narrow->text.begin(), narrow->text.end(), '\n'), 1);
    EXPECT_EQ(narrow->text.substr(narrow->text.rfind('\n') + 1), oneLine->text);
    const std::string cjk = R"([{"translation":")" + std::string(60 * 3, ' ') + R"("}])";
    EXPECT_TRUE(captionLayout(sceneJSON(cjk, 0, 1, 16)));
}

// A scene fails to lay out when it is an object without the needed fields, a JSON array, or an
// empty string.
TEST(CaptionLayout, BadScenesFailWithTheirTexts) {
    EXPECT_FALSE(captionLayout(R"({"blocks":[]})"));
    EXPECT_FALSE(captionLayout("[]"));
    EXPECT_FALSE(captionLayout(""));
}

class OBSCaptionTest : public OBSTest {
  protected:
    // Connects and completes a fresh operation, so captions can flow without running a full
    // prepare.
    void makeReady() {
        connectSession();
        Access::complete(*backend, Access::beginOperation(*backend));
    }
    // Texts come from every logged SetInputSettings request, in arrival order, since frames was
    // last cleared.
    std::vector<std::string> captionTexts() const {
        std::vector<std::string> texts;
        for (const auto& [type, data] : server.requests()) {
            if (type == "SetInputSettings") {
                texts.push_back(data["inputSettings"]["text"]);
            }
        }
        return texts;
    }
};

// The first scene goes out at once. "two" is replaced by "three" while the pacing runs, and
// "three" goes out by 300 ms. Sending the same scene again is skipped, and the worker ends once
// idle. The unparsable "{}" only shows up as a failure status.
TEST_F(OBSCaptionTest, PacesAndCoalescesScenes) {
    makeReady();
    const auto scene = [](const std::string& text) {
        return sceneJSON(R"([{"original":")" + text + R"("}])", 0, 1, 16);
    };
    backend->updateCaption(scene("one"));
    backend->updateCaption(scene("two"));
    backend->updateCaption(scene("three"));
    pass(100ms);
    EXPECT_EQ(captionTexts(), (std::vector<std::string>{"one"}));
    pass(200ms);
    EXPECT_EQ(captionTexts(), (std::vector<std::string>{"one", "three"}));
    backend->updateCaption(scene("three"));
    pass(400ms);
    EXPECT_EQ(captionTexts().size(), 2U) << "the scene sent last is not sent again";
    EXPECT_FALSE(Access::hasCaptionWorker(*backend));
    backend->updateCaption("{}");
    pass(100ms);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back().rfind("OBS 字幕更新失败：", 0), 0U) << statuses.back();
}

// Scenes that come before completion are held, not dropped, and go out within 50 ms of completion.
// Without a caption item, no request follows the SetInputSettings.
TEST_F(OBSCaptionTest, ScenesBeforeThePreparationWaitForIt) {
    connectSession();
    backend->updateCaption(sceneJSON(kHello, 0, 1, 16));
    pass(300ms);
    EXPECT_TRUE(captionTexts().empty());
    Access::complete(*backend, Access::beginOperation(*backend));
    pass(50ms);
    EXPECT_EQ(captionTexts(), (std::vector<std::string>{"A  hello\n你好"}));
    EXPECT_TRUE(server.requestTypes().back() == "SetInputSettings") << "no caption item, no transform";
}

// After a lost connection and a new completion inside the pacing window, later scenes must still
// go out.
TEST_F(OBSCaptionTest, ScenesFlowAgainWhenAPreparationFollowsALostConnectionWithinThePacing) {
    makeReady();
    const auto scene = [](const std::string& text) {
        return sceneJSON(R"([{"original":")" + text + R"("}])", 0, 1, 16);
    };
    backend->updateCaption(scene("one"));
    waitUntil([this] { return captionTexts().size() == 1; });
    server.dropClient();
    waitUntil([this] { return !Access::prepared(*backend); });
    connectSession();
    Access::complete(*backend, Access::beginOperation(*backend));
    pass(300ms);
    backend->updateCaption(scene("two"));
    pass(100ms);
    EXPECT_EQ(captionTexts(), (std::vector<std::string>{"one", "two"}));
}

TEST_F(OBSCaptionTest, StopCases) {
    const Json ours = {{"currentSceneCollectionName", "Vexilo Native"}};
    const struct {
        const char* what;
        Json collection;
        bool launched;
        std::vector<Answer> outputs;
        std::vector<std::string> requests;
        std::vector<std::string> calls;
    } cases[] = {
        {"foreign collection",
         {{"currentSceneCollectionName", "Mine"}},
         false,
         {},
         {"GetSceneCollectionList"},
         {"hide 7", "unhide 7"}},
        {"launched and idle, replay buffer 604",
         ours,
         true,
         {replied({{"outputActive", false}}), replied({{"outputActive", false}}), failed(604)},
         {"GetSceneCollectionList", "GetRecordStatus", "GetStreamStatus", "GetReplayBufferStatus",
          "SetInputSettings", "RemoveInput", "SetCurrentSceneCollection", "SetCurrentProgramScene"},
         {"launch", "hide 7", "terminate 7"}},
        {"launched and recording",
         ours,
         true,
         {replied({{"outputActive", true}}), replied({{"outputActive", false}}), failed(604)},
         {"GetSceneCollectionList", "GetRecordStatus", "GetStreamStatus", "GetReplayBufferStatus",
          "SetInputSettings", "RemoveInput", "SetCurrentSceneCollection", "SetCurrentProgramScene"},
         {"launch", "hide 7"}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        server.frames.clear();
        processes.calls.clear();
        processes.processes = {{7, "/usr/bin/obs"}};
        processes.launchResult = RunningOBS{7, "/usr/bin/obs"};
        // An empty process list means no running OBS is found, so launchHidden launches one, which
        // records "launch", and pid 7 comes from launchResult.
        if (entry.launched) {
            processes.processes.clear();
        }
        server.script.clear();
        server.decide = nullptr;
        server.script["GetSceneCollectionList"] = {replied(entry.collection)};
        if (!entry.outputs.empty()) {
            server.script["GetRecordStatus"] = {entry.outputs[0]};
            server.script["GetStreamStatus"] = {entry.outputs[1]};
            server.script["GetReplayBufferStatus"] = {entry.outputs[2]};
        }
        Access::beginOperation(*backend);
        ASSERT_TRUE(drive(Access::launchHidden(*backend)));
        connectSession();
        // What a preparation would have recorded: our collection replaced "Before" with its scene.
        server.script["GetSceneList"] = {Answer{}};
        const auto switched = [](FakeOBSServer& obs) {
            obs.script["GetSceneCollectionList"] = {
                replied({{"currentSceneCollectionName", "Before"}, {"sceneCollections", {"Before"}}})};
            obs.script["GetCurrentProgramScene"] = {replied({{"currentProgramSceneName", "Scene"}})};
        };
        switched(server);
        ASSERT_TRUE(drive(Access::switchCollection(*backend)));
        server.script["GetSceneCollectionList"] = {replied(entry.collection)};
        // Only the stop's own requests count.
        server.frames.clear();
        // A GetReplayBufferStatus failure with 604 still counts as idle here: the idle case ends
        // in "terminate 7", while the recording case does not.
        const bool initialOff = entry.launched;
        if (initialOff) {
            // A launched OBS whose virtual camera was off before the preparation.
            Access::setInitialVirtualCameraActive(*backend, false);
        }
        ASSERT_TRUE(drive(backend->stop()));
        std::vector<std::string> expected = entry.requests;
        // When the collection is not ours, the stop reads only the collection list and unhides the
        // process it hid.
        if (entry.collection != ours) {
            expected = {"GetSceneCollectionList"};
        }
        EXPECT_EQ(server.requestTypes(), expected);
        EXPECT_EQ(processes.calls, entry.calls);
        EXPECT_EQ(statuses.back(), "OBS 视频输出已停止");
        EXPECT_FALSE(Access::session(*backend).connected());
    }
    // After the loop the session is disconnected, so a second stop must send no frame at all.
    server.frames.clear();
    ASSERT_TRUE(drive(backend->stop()));
    EXPECT_TRUE(server.frames.empty()) << "a second stop finds no connection";
}

}  // namespace
}  // namespace vexilo::obs::testing
