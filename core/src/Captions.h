// The caption scene: the layout of the captions drawn onto the outgoing video, built for every snapshot.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "JsonWriter.h"
#include "Records.h"
#include "Settings.h"

namespace vexilo::core::captions {

struct CaptionBlock {
    std::optional<std::string> label;
    std::optional<std::string> original;
    std::optional<std::string> translation;
};

// Edges are fractions of the frame, measured from its top and left; font size is for a 720-pixel frame.
struct CaptionScene {
    std::vector<CaptionBlock> blocks;
    std::uint32_t maxLines = 0;
    float top = 0;
    float bottom = 0;
    float left = 0;
    float right = 0;
    std::array<float, 4> rgba{};
    float fontSize = 0;
};

// The scene of the turns of the given epoch, laid out and coloured by the settings; newest blocks kept.
CaptionScene scene(const std::vector<Turn>& turns, const Settings& settings, std::uint64_t epoch);

void writeJson(JsonWriter& writer, const CaptionScene& scene);

}  // namespace vexilo::core::captions
