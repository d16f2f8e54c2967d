/// \file
/// The caption scene reader: what the core writes reads back, and every malformed scene fails as a value.
#include <gtest/gtest.h>

#include "app/media/captions/CaptionScene.h"

namespace vexilo::media {
namespace {

// Covers the cases the reader must accept: a null label, missing block keys, an empty block
// object, and an unknown "extra" key that is ignored.
constexpr char kScene[] = R"({"blocks":[{"label":"A","original":"hello","translation":"你好"},
    {"label":null,"translation":"only"},{}],"max_lines":64,"top":0.05,"bottom":0.9611111,"left":0.3875,
    "right":0.6125,"rgba":[1,1,0,1],"font_size":16,"extra":"ignored"})";

TEST(CaptionScene, ReadsEveryKeyAndOptionalBlockTexts) {
    const auto scene = CaptionScene::decode(kScene);
    ASSERT_TRUE(scene) << scene.error().description;
    ASSERT_EQ(scene->blocks.size(), 3U);
    EXPECT_EQ(scene->blocks[0].label, "A");
    EXPECT_EQ(scene->blocks[0].translation, "你好");
    // A null text reads as absent, the same as a missing key.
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

// 1e400 has no double value. The test requires only that decoding fails, whichever step refuses
// the number.
TEST(CaptionScene, NumbersTooLargeForADoubleAreRefused) {
    const auto scene = CaptionScene::decode(
        R"({"blocks":[],"max_lines":1,"top":1e400,"bottom":1,"left":0,"right":1,"rgba":[],"font_size":16})");
    EXPECT_FALSE(scene);
}

// Each case must fail, and its description must contain the `named` text, so the error points at
// the key at fault.
TEST(CaptionScene, MalformedScenesFailWithTheKeyAtFault) {
    const std::string complete =
        R"("blocks":[],"max_lines":3,"top":0,"bottom":1,"left":0,"right":1,"rgba":[1,1,1,1],"font_size":16)";
    // The cases built from `complete` repeat "blocks". They rely on the later member replacing the
    // earlier empty array, so the malformed block is the one that gets read.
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
    // ASSERT_FALSE stops the test at the first case that decodes, so the description is never read
    // from a successful result.
    for (const auto& [json, named] : cases) {
        const auto scene = CaptionScene::decode(json);
        ASSERT_FALSE(scene) << json;
        EXPECT_NE(scene.error().description.find(named), std::string::npos)
            << json << " → " << scene.error().description;
    }
}

/// A complete scene with `member` in place of the member of `key`, or `key` left out when `member` is empty.
std::string sceneWith(const std::string& key, const std::string& member) {
    // These are valid values for every required key, in the order the JSON text is built.
    const std::pair<std::string, std::string> members[] = {
        {"blocks", R"("blocks":[])"},    {"max_lines", R"("max_lines":3)"},
        {"top", R"("top":0.5)"},         {"bottom", R"("bottom":0.9)"},
        {"left", R"("left":0.1)"},       {"right", R"("right":0.9)"},
        {"rgba", R"("rgba":[1,1,1,1])"}, {"font_size", R"("font_size":16.0)"},
    };
    std::string json = "{";
    for (const auto& [name, text] : members) {
        // A key that matches no name, such as "", keeps every default and yields the complete
        // scene.
        const std::string chosen = name == key ? member : text;
        if (!chosen.empty()) {
            // A size above 1 means something already follows the "{", so a comma is needed before
            // the next member.
            json += (json.size() > 1 ? "," : "") + chosen;
        }
    }
    return json + "}";
}

// Each key is tried twice, once left out and once given a value of the wrong JSON type. Both must
// fail and name that key.
TEST(CaptionScene, EverySceneKeyIsRequiredWithItsType) {
    const struct {
        const char* key;
        std::string wrongType;
    } keys[] = {
        {"blocks", R"("blocks":{})"}, {"max_lines", R"("max_lines":"3")"},
        {"top", R"("top":true)"},     {"bottom", R"("bottom":null)"},
        {"left", R"("left":[0])"},    {"right", R"("right":{})"},
        {"rgba", R"("rgba":1)"},      {"font_size", R"("font_size":"16")"},
    };
    // This checks that the complete scene decodes, so the failures below come from the changed key
    // alone.
    ASSERT_TRUE(CaptionScene::decode(sceneWith("", "")));
    for (const auto& [key, wrongType] : keys) {
        for (const std::string& json : {sceneWith(key, ""), sceneWith(key, wrongType)}) {
            const auto scene = CaptionScene::decode(json);
            ASSERT_FALSE(scene) << json;
            EXPECT_NE(scene.error().description.find(key), std::string::npos) << scene.error().description;
        }
    }
}

TEST(CaptionScene, RgbaOfAnyLengthAndNumbersAtTheClampsAreRead) {
    // Lengths 0, 1, 3 and 5 are all accepted, because rgba length is not checked.
    for (const std::string rgba : {"[]", "[0.5]", "[1,1,1]", "[1,0.5,0,1,7]"}) {
        const auto scene = CaptionScene::decode(sceneWith("rgba", R"("rgba":)" + rgba));
        ASSERT_TRUE(scene) << rgba;
    }
    // Values at the limits are accepted as written, and clamping is left to clampedFontSize and
    // clampedFraction. INT64_MIN is read exactly, ±1e300 edges are kept, and ±3.4e38 still fits a
    // float.
    const auto extreme = CaptionScene::decode(
        R"({"blocks":[{"label":null,"original":null,"translation":null,"extra":1}],"max_lines":-9223372036854775808,)"
        R"("top":-1e300,"bottom":1e300,"left":-0.0,"right":2,"rgba":[-3.4e38,3.4e38,1e-50,0],"font_size":-1})");
    ASSERT_TRUE(extreme) << extreme.error().description;
    EXPECT_EQ(extreme->maxLines, INT64_MIN);
    // 1e-50 is inside the float range check but underflows to 0 when narrowed.
    EXPECT_EQ(extreme->rgba[2], 0.0F);
    // Beyond the float range a component has no value to read.
    const auto beyond = CaptionScene::decode(sceneWith("rgba", R"("rgba":[1,1,1e39,1])"));
    ASSERT_FALSE(beyond);
    EXPECT_NE(beyond.error().description.find("rgba"), std::string::npos);
}

TEST(CaptionScene, TextJoinsBlocksAsDrawn) {
    CaptionScene scene;
    const auto block = [](std::optional<std::string> label, std::optional<std::string> original,
                          std::optional<std::string> translation) {
        return CaptionScene::Block{std::move(label), std::move(original), std::move(translation)};
    };
    // The block() helper builds blocks directly, because text() works on fields and does no
    // decoding.
    scene.blocks = {
        block("我（Me）", std::nullopt, std::nullopt),  // label only: skipped
        block("L", "T", std::nullopt),
        block(std::nullopt, "", "only translation"),
        block("", "a", "b"),
        block("X", "", ""),
    };
    // Trace: the label-only block is skipped, then "L  T", then "only translation" (its empty
    // original is dropped), then "a\nb" (its empty label is ignored). The "X" block with empty
    // texts is skipped.
    EXPECT_EQ(scene.text(), "L  T\nonly translation\na\nb");
    // Only the label-only block remains, and it has no text, so the result is empty.
    scene.blocks.resize(1);
    EXPECT_EQ(scene.text(), "");
}

}  // namespace
}  // namespace vexilo::media
