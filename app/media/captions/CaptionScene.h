/// \file
/// The application's reader of the caption scene the core puts in every snapshot: which caption blocks to
/// draw, in which band of the frame, in which colour and size. Read by key name; unknown keys are ignored.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexilo/platform/Expected.h"

namespace vexilo::media {

/// Why a scene text could not be read; `description` names the key at fault.
struct CaptionSceneError {
    std::string description;
};

struct CaptionScene {
    /// One caption entry; each text is absent when the key is missing or null.
    struct Block {
        std::optional<std::string> label;
        std::optional<std::string> original;
        std::optional<std::string> translation;

        /// Reads a block: each text key is optional, but a present one is a string or null.
        static Expected<Block, std::string> fromJson(const nlohmann::json& json);
    };

    std::vector<Block> blocks;
    std::int64_t maxLines = 0;
    /// Edges as fractions of the frame from its top-left corner.
    double top = 0;
    double bottom = 0;
    double left = 0;
    double right = 0;
    /// Red, green, blue, alpha in 0…1; any length as written.
    std::vector<float> rgba;
    /// Points for a frame 720 pixels high.
    double fontSize = 0;

    /// Reads a scene from its JSON text. Every scene key is required and typed; block keys are optional.
    static Expected<CaptionScene, CaptionSceneError> decode(std::string_view json);

    /// `fontSize` held to 8…96 points; meaningful only when it is finite.
    double clampedFontSize() const;
    /// An edge fraction held to 0…1.
    static double clampedFraction(double value);

    /// The captions as drawn, UTF-8: each block's original and translation that are not empty on lines of
    /// their own, after its label and two spaces when it has one; blocks without text left out.
    std::string text() const;
};

}  // namespace vexilo::media
