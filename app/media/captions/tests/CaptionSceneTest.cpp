/// \file
/// The caption scene reader: what the core writes reads back, and every malformed scene fails as a value.
#include <gtest/gtest.h>

#include "app/media/captions/CaptionScene.h"

namespace vexilo::media {
namespace {

constexpr char kScene[] = R"({"blocks":[{"label":"A","original":"hello","translation":"你好"},
    {"label":null,"translation":"only"},{}],"max_lines":64,"top":0.05,"bottom":0.9611111,"left":0.3875,
    "right":0.6125,"rgba":[1,1,0,1],"font_size":16,"extra":"ignored"})";

TEST(CaptionScene, ReadsEveryKeyAndOptionalBlockTexts) {
    const auto scene = CaptionScene::decode(kScene);
    ASSERT_TRUE(scene) << scene.error().description;
    ASSERT_EQ(scene->blocks.size(), 3U);
    EXPECT_EQ(scene->blocks[0].label, "A");
    EXPECT_EQ(scene->blocks[0].translation, "你好");
    EXPECT_FALSE(scene->blocks[1].label);
    EXPECT_FALSE(scene->blocks[1].original);
    EXPECT_EQ(scene->blocks[1].translation, "only");
    EXPECT_FALSE(scene->blocks[2].original);
    EXPECT_EQ(scene->maxLines, 64);
    EXPECT_DOUBLE_EQ(scene->top, 0.05);
    EXPECT_DOUBLE_EQ(scene->right, 0.6125);
    EXPECT_EQ(scene->rgba, (std::vector<float>{1, 1, 0, 1}));
    EXPECT_DOUBLE_EQ(scene->fontSize, 16);
}

TEST(CaptionScene, NumbersTooLargeForADoubleAreRefused) {
    const auto scene = CaptionScene::decode(
        R"({"blocks":[],"max_lines":1,"top":1e400,"bottom":1,"left":0,"right":1,"rgba":[],"font_size":16})");
    EXPECT_FALSE(scene);
}

TEST(CaptionScene, MalformedScenesFailWithTheKeyAtFault) {
    const std::string complete =
        R"("blocks":[],"max_lines":3,"top":0,"bottom":1,"left":0,"right":1,"rgba":[1,1,1,1],"font_size":16)";
    const struct {
        std::string json;
        const char* named;
    } cases[] = {
        {"not json", "JSON"},
        {"[1,2]", "object"},
        {R"({"max_lines":3,"top":0,"bottom":1,"left":0,"right":1,"rgba":[],"font_size":16})", "blocks"},
        {"{" + complete + R"(,"blocks":[{"label":5}]})", "label"},
        {"{" + complete + R"(,"blocks":["text"]})", "block"},
        {R"({"blocks":[],"top":0,"bottom":1,"left":0,"right":1,"rgba":[],"font_size":16})", "max_lines"},
        {R"({"blocks":[],"max_lines":2.5,"top":0,"bottom":1,"left":0,"right":1,"rgba":[],"font_size":16})",
         "max_lines"},
        {R"({"blocks":[],"max_lines":18446744073709551615,"top":0,"bottom":1,"left":0,"right":1,"rgba":[],)"
         R"("font_size":16})",
         "max_lines"},
        {R"({"blocks":[],"max_lines":3,"bottom":1,"left":0,"right":1,"rgba":[],"font_size":16})", "top"},
        {R"({"blocks":[],"max_lines":3,"top":"0","bottom":1,"left":0,"right":1,"rgba":[],"font_size":16})",
         "top"},
        {R"({"blocks":[],"max_lines":3,"top":0,"bottom":1,"left":0,"right":1,"rgba":[],"font_size":null})",
         "font_size"},
        {R"({"blocks":[],"max_lines":3,"top":0,"bottom":1,"left":0,"right":1,"rgba":["1"],"font_size":16})",
         "rgba"},
        {R"({"blocks":[],"max_lines":3,"top":0,"bottom":1,"left":0,"right":1,"font_size":16})", "rgba"},
    };
    for (const auto& [json, named] : cases) {
        const auto scene = CaptionScene::decode(json);
        ASSERT_FALSE(scene) << json;
        EXPECT_NE(scene.error().description.find(named), std::string::npos)
            << json << " → " << scene.error().description;
    }
}

}  // namespace
}  // namespace vexilo::media
