/// \file
/// The caption's layout on the 1280 × 720 canvas, from a caption scene (JSON), and the settings of the OBS
/// text source that draws it. Plain functions; they run on any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/obs/OBSError.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::obs {

/// Where the caption goes on the canvas.
struct CaptionLayout {
    std::string text;
    /// Left edge and bottom edge on the canvas.
    double x = 0;
    double y = 0;
    /// 8 to 96.
    double fontSize = 0;
    /// Red in bits 0–7, green 8–15, blue 16–23, alpha 24–31.
    std::uint32_t color = 0;
    friend bool operator==(const CaptionLayout&, const CaptionLayout&) = default;
};

/// The caption's text, place, size and colour for a scene.
Expected<CaptionLayout, OBSError> captionLayout(std::string_view sceneJSON);
/// The settings of the caption text source ("text_ft2_source_v2").
nlohmann::json textSettings(const std::string& text, double fontSize, std::uint32_t color);

}  // namespace vexilo::obs
