// The caption scene: layouts, colours, labels, the show flags, epochs and how it is written.
#include <nlohmann/json.hpp>

#include "Captions.h"
#include "TestSupport.h"

namespace vexilo::core::testing {
namespace {

using captions::CaptionBlock;

// Turn i has id "t"+i, original "o"+i, no translation and startedMs i. Even i is Local and odd i
// is Remote.
std::vector<Turn> numberedTurns(int count, std::uint64_t epoch = 1) {
    std::vector<Turn> turns;
    for (int index = 0; index < count; ++index) {
        turns.push_back(Turn{"t" + std::to_string(index), "s", "o" + std::to_string(index), "", epoch, index,
                             index % 2 == 0 ? Speaker::Local : Speaker::Remote});
    }
    return turns;
}

// The scene is written through JsonWriter, so tests can check the exact text and number digits.
std::string sceneText(const captions::CaptionScene& scene) {
    JsonWriter writer;
    captions::writeJson(writer, scene);
    return writer.take();
}

Settings withPosition(Position position) {
    Settings settings;
    settings.captionPosition = position;
    return settings;
}

// Each position sets the line limit and top edge: full 64, lower 32, cinema 5. Only cinema drops
// the labels.
TEST(SceneTest, LayoutFollowsThePosition) {
    struct Case {
        Position position;
        std::size_t maxLines;
        std::string top;
        bool labelled;
    };
    for (const Case& layout :
         {Case{Position::Full, 64, "0.05000000074505806", true}, Case{Position::Lower, 32, "0.5", true},
          Case{Position::Cinema, 5, "0.6944444179534912", false}}) {
        // With 70 turns the scene keeps the newest maxLines. Example: full keeps o6 through o69.
        const auto scene = captions::scene(numberedTurns(70), withPosition(layout.position), 1);
        ASSERT_EQ(scene.blocks.size(), layout.maxLines);
        EXPECT_EQ(scene.blocks.front().original, "o" + std::to_string(70 - layout.maxLines));
        EXPECT_EQ(scene.blocks.back().original, "o69");
        EXPECT_EQ(scene.blocks.back().label.has_value(), layout.labelled);
        const std::string text = sceneText(scene);
        EXPECT_NE(text.find(R"("max_lines":)" + std::to_string(layout.maxLines) + ","), std::string::npos);
        EXPECT_NE(text.find(R"("top":)" + layout.top + "}"), std::string::npos) << text;
        // The bottom, font size, left and right edges are the same for every position.
        EXPECT_NE(text.find(R"("bottom":0.9611111283302307,"font_size":16.0,"left":0.38749998807907104,)"),
                  std::string::npos);
        EXPECT_NE(text.find(R"("right":0.612500011920929,)"), std::string::npos);
    }
}

TEST(SceneTest, ColourFollowsTheSetting) {
    // Each colour setting maps to a fixed RGBA array, written with one decimal per component.
    const std::vector<std::pair<Color, std::string>> cases = {{Color::White, "[1.0,1.0,1.0,1.0]"},
                                                              {Color::Yellow, "[1.0,1.0,0.0,1.0]"},
                                                              {Color::Cyan, "[0.0,1.0,1.0,1.0]"},
                                                              {Color::Green, "[0.5,1.0,0.5,1.0]"},
                                                              {Color::Pink, "[1.0,0.5,1.0,1.0]"}};
    for (const auto& [color, rgba] : cases) {
        Settings settings;
        settings.captionColor = color;
        EXPECT_EQ(json::parse(sceneText(captions::scene({}, settings, 0)))["rgba"].dump(), rgba);
    }
}

TEST(SceneTest, LabelsAreWrittenFromTheFarEndsSide) {
    // A label is chosen from the far end's side. The Local turn t0 gets the Remote label, and the
    // Remote turn t1 gets the Me label.
    const auto scene = captions::scene(numberedTurns(2), Settings::defaults(), 1);
    EXPECT_EQ(scene.blocks.at(0).label, "对方（Remote）");  // local speaker
    EXPECT_EQ(scene.blocks.at(1).label, "我（Me）");        // remote speaker
}

TEST(SceneTest, ShowFlagsDecideWhichTextsAndBlocksAppear) {
    // Turn a has only a translation, b's original is a single space, and c has no text at all.
    const std::vector<Turn> turns = {Turn{"a", "s", "", "only translation", 1, 0, Speaker::Local},
                                     Turn{"b", "s", " ", "", 1, 1, Speaker::Remote},
                                     Turn{"c", "s", "", "", 1, 2, Speaker::Local}};
    Settings settings;
    // With the defaults, c yields no block. a's original is absent and written as null, and b's
    // space is kept, so a blank-looking original still counts.
    auto scene = captions::scene(turns, settings, 1);
    ASSERT_EQ(scene.blocks.size(), 2U);
    EXPECT_FALSE(scene.blocks[0].original);
    EXPECT_EQ(scene.blocks[0].translation, "only translation");
    EXPECT_EQ(scene.blocks[1].original, " ");
    EXPECT_EQ(json::parse(sceneText(scene))["blocks"][0].dump(),
              R"({"label":"对方（Remote）","original":null,"translation":"only translation"})");
    // Clearing showRemoteTranslation leaves only b. Also clearing showRemoteOriginal hides every
    // numbered turn, since their only text is the original.
    settings.showRemoteTranslation = false;
    scene = captions::scene(turns, settings, 1);
    ASSERT_EQ(scene.blocks.size(), 1U);
    EXPECT_EQ(scene.blocks[0].original, " ");
    settings.showRemoteOriginal = false;
    EXPECT_TRUE(captions::scene(numberedTurns(10), settings, 1).blocks.empty());
}

TEST(SceneTest, OnlyTurnsOfTheCurrentEpochAppear) {
    std::vector<Turn> turns = numberedTurns(3, 1);
    turns.push_back(Turn{"newer", "s", "from another epoch", "", 2, 100, Speaker::Local});
    // The turn from epoch 2 is newer but excluded, because only epoch 1 is shown.
    const auto scene = captions::scene(turns, Settings::defaults(), 1);
    ASSERT_EQ(scene.blocks.size(), 3U);
    EXPECT_EQ(scene.blocks.back().original, "o2");
}

TEST(SceneTest, SettingsCommandReplyAlreadyUsesTheNewLayout) {
    TemporaryFolder folder;
    Core core(folder.file("conversations.sqlite3"));
    const auto epoch = core.startRunning();
    for (int index = 0; index < 7; ++index) {
        core.event(epoch, "local",
                   transcriptionDelta("t" + std::to_string(index), "x" + std::to_string(index)), index);
    }
    // The settings reply already carries the cinema scene: the newest 5 of 7 turns (x2 to x6),
    // with null label and null translation.
    const std::string reply =
        core.raw(R"({"op":"settings","value":{"caption_position":"cinema","caption_color":"green"}})");
    const json scene = json::parse(reply)["scene"];
    EXPECT_EQ(scene["max_lines"], 5);
    ASSERT_EQ(scene["blocks"].size(), 5U);
    EXPECT_EQ(scene["blocks"][0], (json{{"label", nullptr}, {"original", "x2"}, {"translation", nullptr}}));
    EXPECT_NE(reply.find(R"("rgba":[0.5,1.0,0.5,1.0],"right":0.612500011920929,"top":0.6944444179534912})"),
              std::string::npos)
        << reply;
}

}  // namespace
}  // namespace vexilo::core::testing
