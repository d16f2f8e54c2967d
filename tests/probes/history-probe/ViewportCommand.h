/// \file
/// The probe's "viewport" and "align" commands: the viewport reader on a tree given as JSON (a fake tree on a
/// fake clock), and the row alignment of a viewport and messages given as JSON, in the zone of TZ.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/whatsapp/history/WhatsAppHistoryRecords.h"
#include "platform/desktop/FakeAccessibilityTree.h"

namespace vexilo::probe {

/// A message from its JSON object: the nine stored fields by name, each optional with its empty value.
/// Throws std::invalid_argument when it is not an object or a field has the wrong type.
whatsapp::WhatsAppHistoryMessage messageFromJson(const nlohmann::json& value);

/// The viewport read from the window element of `tree`, or null. Each element is an object with
/// "identifier", "role" (an AX role name such as "AXTable"), "value", "description", "title" (strings),
/// "frame" ([x, y, width, height]), "children" (elements), "visibleRows" (indexes into its children) and
/// "delay" (milliseconds each call on it takes on the probe's clock), all optional. Throws
/// std::invalid_argument for a file that is not such a tree.
nlohmann::json readViewport(const std::filesystem::path& tree);

/// The window element `window` (an element object as readViewport takes) of a new application of process
/// `pid` in `tree`, with everything below it; its id. Throws std::invalid_argument for what is not such a
/// tree.
platform::desktop::FakeAccessibilityTree::Id buildWindow(platform::desktop::FakeAccessibilityTree& tree,
                                                         const nlohmann::json& window, pid_t pid);

/// {"messageID", "screenY"} of the anchor of the viewport in `viewport` ({"frame", "rows": [{"identifier",
/// "label", "frame"}]}) and the messages in `messages` (an array of message objects), or null. Throws
/// std::invalid_argument for files that are not such.
nlohmann::json align(const std::filesystem::path& viewport, const std::filesystem::path& messages);

}  // namespace vexilo::probe
