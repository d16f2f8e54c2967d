/// \file
/// Reading the caption scene as a strict record: a missing or mistyped scene key fails the whole scene.
#include "app/media/captions/CaptionScene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "common/Json.h"

namespace vexilo::media {
namespace {

using Json = nlohmann::json;

// Wraps a description in an Unexpected, so each reader in this file fails through the same
// CaptionSceneError type.
Unexpected<CaptionSceneError> failure(std::string description) {
    return Unexpected(CaptionSceneError{std::move(description)});
}

/// The colour components, each a number a float can hold.
Expected<std::vector<float>, CaptionSceneError> readRgba(const Json& scene) {
    // A null result is reported with one message that covers both a missing key and a value that
    // is not an array.
    const Json* rgba = common::arrayMember(scene, "rgba");
    if (rgba == nullptr) {
        return failure("CaptionScene.rgba: missing or not an array");
    }
    // Components keep their written order, and any count is accepted, including none; nothing here
    // checks for four or for the 0…1 range.
    std::vector<float> components;
    for (const auto& component : *rgba) {
        if (!component.is_number()) {
            return failure("CaptionScene.rgba: holds an element that is not a number");
        }
        // A double beyond the float range has no float value; converting it would be undefined.
        const auto value = component.get<double>();
        // Float's largest finite value is about 3.4e38, so 3.4e38 passes while 1e39 is refused. A
        // tiny value such as 1e-50 passes the check and becomes 0 as a float.
        if (std::fabs(value) > std::numeric_limits<float>::max()) {
            return failure("CaptionScene.rgba: holds a number too large for a colour component");
        }
        components.push_back(static_cast<float>(value));
    }
    return components;
}

}  // namespace

// The reader records failures instead of stopping, so all three keys are read before the single
// failed() check.
Expected<CaptionScene::Block, std::string> CaptionScene::Block::fromJson(const Json& json) {
    common::RecordReader read(json, "CaptionScene.Block");
    Block block{.label = read.optionalString("label"),
                .original = read.optionalString("original"),
                .translation = read.optionalString("translation")};
    if (read.failed()) {
        return Unexpected(read.error());
    }
    return block;
}

// With exceptions turned off, nlohmann returns a discarded value for bad text instead of throwing,
// and that is checked next.
Expected<CaptionScene, CaptionSceneError> CaptionScene::decode(std::string_view text) {
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        return failure("CaptionScene: not valid JSON");
    }
    common::RecordReader read(json, "CaptionScene");
    // Every required key is read into the aggregate first, and the reader's recorded error is
    // checked once afterwards. A nested Block failure comes back through records<Block>.
    CaptionScene scene{.blocks = read.records<Block>("blocks"),
                       .maxLines = read.integer("max_lines"),
                       .top = read.number("top"),
                       .bottom = read.number("bottom"),
                       .left = read.number("left"),
                       .right = read.number("right"),
                       .fontSize = read.number("font_size")};
    if (read.failed()) {
        return failure(read.error());
    }
    // rgba is read only once the other keys have passed, so a scene that is bad in both places
    // reports the reader's error.
    auto rgba = readRgba(json);
    if (!rgba) {
        return Unexpected(rgba.error());
    }
    scene.rgba = std::move(rgba).value();
    return scene;
}

// The upper bound is tested first. For example, 4 gives 8, 16 gives 16 and 200 gives 96. A NaN
// fails `< kLargest` and so gives 96, and -inf gives 8.
double CaptionScene::clampedFontSize() const {
    constexpr double kSmallest = 8;
    constexpr double kLargest = 96;
    return fontSize < kLargest ? std::max(fontSize, kSmallest) : kLargest;
}

// For example, -0.2 gives 0 and 1.5 gives 1. A NaN fails both comparisons and is returned
// unchanged.
double CaptionScene::clampedFraction(double value) {
    return value < 0 ? 0 : (value > 1 ? 1 : value);
}

std::string CaptionScene::text() const {
    std::string all;
    for (const auto& block : blocks) {
        std::string texts;
        // Original comes before translation. An absent part and an empty part are both skipped, so
        // only non-empty texts get a newline between them.
        for (const auto& part : {block.original, block.translation}) {
            if (part && !part->empty()) {
                texts += texts.empty() ? *part : "\n" + *part;
            }
        }
        // A block with a label but no text adds nothing, not even its label.
        if (texts.empty()) {
            continue;
        }
        // An empty label counts as no label. For example, label "L" with original "T" gives "L
        // T".
        if (block.label && !block.label->empty()) {
            texts = *block.label + "  " + texts;
        }
        // Blocks are joined with a single newline, and there is no leading or trailing newline.
        all += all.empty() ? texts : "\n" + texts;
    }
    return all;
}

}  // namespace vexilo::media
