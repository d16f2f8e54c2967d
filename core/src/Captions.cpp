// The caption scene: layout and colour tables and the building of blocks from turns.
#include "Captions.h"

#include "InternalFault.h"

namespace vexilo::core::captions {

namespace {

// The scene is seen by the far end of the call, so the user's own words are labelled as the other party.
constexpr std::string_view kLocalSpeakerLabel = "对方（Remote）";
constexpr std::string_view kRemoteSpeakerLabel = "我（Me）";

// The fractions are of the frame's width and height, so a different frame size scales the caption
// box with it.
constexpr float kBottom = 173.0F / 180.0F;  // 692 of 720 pixels
constexpr float kLeft = 31.0F / 80.0F;      // 496 of 1280 pixels
constexpr float kRight = 49.0F / 80.0F;     // 784 of 1280 pixels
constexpr float kFontSize = 16.0F;

// How one caption position is laid out: where the box starts from the top, how many blocks it
// keeps, and whether blocks carry a speaker label.
struct Layout {
    float top;
    // Caps the number of blocks kept in the scene, not the number of wrapped text lines.
    std::uint32_t maxLines;
    bool labelled;
};

// A value outside the three listed positions reaches the throw, and Engine::command answers that
// InternalFault with "internal_panic" and poisons the engine.
Layout layoutFor(Position position) {
    switch (position) {
        case Position::Full:
            return {1.0F / 20.0F, 64, true};
        case Position::Lower:
            return {0.5F, 32, true};
        case Position::Cinema:
            return {25.0F / 36.0F, 5, false};  // 500 of 720 pixels
    }
    throw InternalFault("caption position without a layout");
}

// Components run from 0 to 1 in red, green, blue, alpha order, and every colour is fully opaque.
std::array<float, 4> colourFor(Color color) {
    switch (color) {
        case Color::White:
            return {1.0F, 1.0F, 1.0F, 1.0F};
        case Color::Yellow:
            return {1.0F, 1.0F, 0.0F, 1.0F};
        case Color::Cyan:
            return {0.0F, 1.0F, 1.0F, 1.0F};
        case Color::Green:
            return {0.5F, 1.0F, 0.5F, 1.0F};
        case Color::Pink:
            return {1.0F, 0.5F, 1.0F, 1.0F};
    }
    throw InternalFault("caption colour without components");
}

// Empty text counts as hidden, so a turn with empty original and translation never yields a block.
std::optional<std::string> shownText(bool shown, const std::string& text) {
    if (!shown || text.empty()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

// Copies the fixed geometry, then builds one block per shown turn of the current epoch, in the
// order of turns.
CaptionScene scene(const std::vector<Turn>& turns, const Settings& settings, std::uint64_t epoch) {
    const Layout layout = layoutFor(settings.captionPosition);
    CaptionScene result;
    result.maxLines = layout.maxLines;
    result.top = layout.top;
    result.bottom = kBottom;
    result.left = kLeft;
    result.right = kRight;
    result.rgba = colourFor(settings.captionColor);
    result.fontSize = kFontSize;

    for (const Turn& turn : turns) {
        // Turns from an earlier epoch, which can remain after a start or clear, are left out of
        // the scene.
        if (turn.epoch != epoch) {
            continue;
        }
        CaptionBlock block{std::nullopt, shownText(settings.showRemoteOriginal, turn.original),
                           shownText(settings.showRemoteTranslation, turn.translation)};
        // A turn whose shown parts are all hidden or empty takes no block, so it does not count
        // against maxLines.
        if (!block.original && !block.translation) {
            continue;
        }
        if (layout.labelled) {
            // Cinema leaves label empty, which writeJson writes as null.
            block.label =
                std::string(turn.speaker == Speaker::Local ? kLocalSpeakerLabel : kRemoteSpeakerLabel);
        }
        result.blocks.push_back(std::move(block));
    }
    // Drops from the front so the last blocks stay: eight blocks under Cinema's limit of 5 lose
    // the first three.
    if (result.blocks.size() > layout.maxLines) {
        result.blocks.erase(result.blocks.begin(),
                            result.blocks.end() - static_cast<std::ptrdiff_t>(layout.maxLines));
    }
    return result;
}

void writeJson(JsonWriter& writer, const CaptionScene& scene) {
    // Keys are written in ascending byte order (blocks, bottom, font_size, left, max_lines, rgba,
    // right, top), which JsonWriter::key checks unless its order is AsWritten; a new key must be
    // placed to keep that order.
    writer.beginObject().key("blocks").beginArray();
    for (const CaptionBlock& block : scene.blocks) {
        writer.beginObject()
            .key("label")
            .optionalString(block.label)
            .key("original")
            .optionalString(block.original)
            .key("translation")
            .optionalString(block.translation)
            .endObject();
    }
    writer.endArray()
        .key("bottom")
        .number(scene.bottom)
        .key("font_size")
        .number(scene.fontSize)
        .key("left")
        .number(scene.left)
        .key("max_lines")
        .unsignedInteger(scene.maxLines)
        .key("rgba")
        .beginArray();
    for (float component : scene.rgba) {
        writer.number(component);
    }
    writer.endArray().key("right").number(scene.right).key("top").number(scene.top).endObject();
}

}  // namespace vexilo::core::captions
