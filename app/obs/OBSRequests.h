/// \file
/// The data of the obs-websocket requests the controller sends, built outside the coroutines that send
/// them (GCC 12 cannot put string literals of braced JSON into a coroutine frame).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

namespace vexilo::obs::requests {

using Json = nlohmann::json;

Json sceneCollection(std::string_view name);
Json sceneName(std::string_view scene);
Json inputName(std::string_view input);
Json createInput(std::string_view scene, std::string_view input, std::string_view kind, Json settings);
Json propertyItems(std::string_view input, std::string_view property);
/// Settings merged into the input's own ("overlay").
Json mergeInputSettings(std::string_view input, Json settings);
Json sceneItemID(std::string_view scene, std::string_view source);
Json enableSceneItem(std::string_view scene, std::int64_t item);
Json sceneItemIndex(std::string_view scene, std::int64_t item, int index);
Json sceneItemTransform(std::string_view scene, std::int64_t item, Json transform);
/// The camera's bounding box over the whole canvas, from the top-left corner.
Json cameraTransform(int canvasWidth, int canvasHeight);
/// The caption anchored at its bottom-left corner, drawn at half its font size.
Json captionTransform(double x, double y);
Json videoSettings(int width, int height, int framesPerSecond);

}  // namespace vexilo::obs::requests
