/// \file
/// Request data of the controller's obs-websocket requests.
#include "app/obs/OBSRequests.h"

namespace vexilo::obs::requests {

Json sceneCollection(std::string_view name) {
    return {{"sceneCollectionName", name}};
}

Json sceneName(std::string_view scene) {
    return {{"sceneName", scene}};
}

Json inputName(std::string_view input) {
    return {{"inputName", input}};
}

// The new input's scene item is enabled at creation, so it shows without a separate
// EnableSceneItem step.
Json createInput(std::string_view scene, std::string_view input, std::string_view kind, Json settings) {
    return {{"sceneName", scene},
            {"inputName", input},
            {"inputKind", kind},
            {"inputSettings", std::move(settings)},
            {"sceneItemEnabled", true}};
}

Json propertyItems(std::string_view input, std::string_view property) {
    return {{"inputName", input}, {"propertyName", property}};
}

// With "overlay" true obs-websocket applies these settings on top of the input's current ones, so
// keys left out keep their values.
Json mergeInputSettings(std::string_view input, Json settings) {
    return {{"inputName", input}, {"overlay", true}, {"inputSettings", std::move(settings)}};
}

// Names the scene and source whose scene item id is looked up; enableSceneItem, sceneItemIndex and
// sceneItemTransform then take that id.
Json sceneItemID(std::string_view scene, std::string_view source) {
    return {{"sceneName", scene}, {"sourceName", source}};
}

Json enableSceneItem(std::string_view scene, std::int64_t item) {
    return {{"sceneName", scene}, {"sceneItemId", item}, {"sceneItemEnabled", true}};
}

Json sceneItemIndex(std::string_view scene, std::int64_t item, int index) {
    return {{"sceneName", scene}, {"sceneItemId", item}, {"sceneItemIndex", index}};
}

Json sceneItemTransform(std::string_view scene, std::int64_t item, Json transform) {
    return {{"sceneName", scene}, {"sceneItemId", item}, {"sceneItemTransform", std::move(transform)}};
}

// Bounds of the whole canvas with OBS_BOUNDS_SCALE_INNER scale the camera to fit inside the canvas
// with its aspect ratio kept.
Json cameraTransform(int canvasWidth, int canvasHeight) {
    return {{"positionX", 0},
            {"positionY", 0},
            {"rotation", 0},
            {"alignment", 5},
            {"scaleX", 1},
            {"scaleY", 1},
            {"cropTop", 0},
            {"cropBottom", 0},
            {"cropLeft", 0},
            {"cropRight", 0},
            {"boundsType", "OBS_BOUNDS_SCALE_INNER"},
            {"boundsWidth", canvasWidth},
            {"boundsHeight", canvasHeight}};
}

// textSettings asks for a font of round(2 × fontSize) and this halves it: a 24-point caption is
// drawn at 48 and shown at 24; x and y are the caption's left and bottom edges from captionLayout.
Json captionTransform(double x, double y) {
    return {{"positionX", x},
            {"positionY", y},
            {"rotation", 0},
            {"scaleX", 0.5},
            {"scaleY", 0.5},
            {"alignment", 9},
            {"boundsType", "OBS_BOUNDS_NONE"},
            {"cropTop", 0},
            {"cropBottom", 0},
            {"cropLeft", 0},
            {"cropRight", 0}};
}

// Base and output sizes are equal so OBS does no rescaling, and the frame rate is the whole number
// framesPerSecond / 1.
Json videoSettings(int width, int height, int framesPerSecond) {
    return {{"baseWidth", width},
            {"baseHeight", height},
            {"outputWidth", width},
            {"outputHeight", height},
            {"fpsNumerator", framesPerSecond},
            {"fpsDenominator", 1}};
}

}  // namespace vexilo::obs::requests
