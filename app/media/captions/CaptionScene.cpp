/// \file
/// Reading the caption scene with nlohmann-json: a missing or mistyped scene key fails the whole scene.
#include "app/media/captions/CaptionScene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace vexilo::media {
namespace {

using Json = nlohmann::json;

Unexpected<CaptionSceneError> failure(std::string description) {
    return Unexpected(CaptionSceneError{std::move(description)});
}

/// The scene key `name`, or nullptr when it is missing.
const Json* member(const Json& object, const char* name) {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

Expected<double, CaptionSceneError> number(const Json& scene, const char* name) {
    const Json* value = member(scene, name);
    if (value == nullptr) {
        return failure(std::string("caption scene: \"") + name + "\" is missing");
    }
    if (!value->is_number()) {
        return failure(std::string("caption scene: \"") + name + "\" is not a number");
    }
    return value->get<double>();
}

Expected<std::optional<std::string>, CaptionSceneError> optionalText(const Json& block, const char* name) {
    const Json* value = member(block, name);
    if (value == nullptr || value->is_null()) {
        return std::optional<std::string>();
    }
    if (!value->is_string()) {
        return failure(std::string("caption block: \"") + name + "\" is not a string");
    }
    return std::optional<std::string>(value->get<std::string>());
}

Expected<CaptionScene::Block, CaptionSceneError> readBlock(const Json& json) {
    if (!json.is_object()) {
        return failure("caption scene: a block is not an object");
    }
    CaptionScene::Block block;
    for (auto [name, field] : {std::pair{"label", &block.label}, std::pair{"original", &block.original},
                               std::pair{"translation", &block.translation}}) {
        auto text = optionalText(json, name);
        if (!text) {
            return Unexpected(text.error());
        }
        *field = std::move(*text);
    }
    return block;
}

}  // namespace

Expected<CaptionScene, CaptionSceneError> CaptionScene::decode(std::string_view text) {
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        return failure("caption scene: not valid JSON");
    }
    if (!json.is_object()) {
        return failure("caption scene: not a JSON object");
    }
    CaptionScene scene;

    const Json* blocks = member(json, "blocks");
    if (blocks == nullptr || !blocks->is_array()) {
        return failure("caption scene: \"blocks\" is missing or not a list");
    }
    for (const auto& entry : *blocks) {
        auto block = readBlock(entry);
        if (!block) {
            return Unexpected(block.error());
        }
        scene.blocks.push_back(std::move(*block));
    }

    const Json* maxLines = member(json, "max_lines");
    if (maxLines == nullptr || !maxLines->is_number_integer() ||
        (maxLines->is_number_unsigned() && maxLines->get<std::uint64_t>() > INT64_MAX)) {
        return failure("caption scene: \"max_lines\" is missing or not a 64-bit integer");
    }
    scene.maxLines = maxLines->get<std::int64_t>();

    for (auto [name, field] :
         {std::pair{"top", &scene.top}, std::pair{"bottom", &scene.bottom}, std::pair{"left", &scene.left},
          std::pair{"right", &scene.right}, std::pair{"font_size", &scene.fontSize}}) {
        const auto value = number(json, name);
        if (!value) {
            return Unexpected(value.error());
        }
        *field = *value;
    }

    const Json* rgba = member(json, "rgba");
    if (rgba == nullptr || !rgba->is_array()) {
        return failure("caption scene: \"rgba\" is missing or not a list");
    }
    for (const auto& component : *rgba) {
        if (!component.is_number()) {
            return failure("caption scene: \"rgba\" holds something other than a number");
        }
        // A double beyond the float range has no float value; converting it would be undefined.
        const auto value = component.get<double>();
        if (std::fabs(value) > std::numeric_limits<float>::max()) {
            return failure("caption scene: \"rgba\" holds a number too large for a colour component");
        }
        scene.rgba.push_back(static_cast<float>(value));
    }
    return scene;
}

double CaptionScene::clampedFontSize() const {
    constexpr double kSmallest = 8;
    constexpr double kLargest = 96;
    return fontSize < kLargest ? std::max(fontSize, kSmallest) : kLargest;
}

double CaptionScene::clampedFraction(double value) {
    return value < 0 ? 0 : (value > 1 ? 1 : value);
}

std::string CaptionScene::text() const {
    std::string all;
    for (const auto& block : blocks) {
        std::string texts;
        for (const auto& part : {block.original, block.translation}) {
            if (part && !part->empty()) {
                texts += texts.empty() ? *part : "\n" + *part;
            }
        }
        if (texts.empty()) {
            continue;
        }
        if (block.label && !block.label->empty()) {
            texts = *block.label + "  " + texts;
        }
        all += all.empty() ? texts : "\n" + texts;
    }
    return all;
}

}  // namespace vexilo::media
