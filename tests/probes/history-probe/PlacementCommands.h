/// \file
/// The probe's "frame" and "menus" commands: the sidebar's placement rule on given rectangles, and the menu
/// tracker over real menus opened and closed in a given order.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/desktop/ScreenRect.h"

namespace vexilo::probe {

/// A decimal number that is finite; nothing for anything else.
std::optional<double> finiteNumber(const std::string& text);
/// "x,y,w,h" of four finite numbers, widths and heights not negative; nothing for anything else.
std::optional<platform::desktop::ScreenRect> rectFromText(const std::string& text);
/// The rectangle as "x,y,w,h" with the shortest decimals.
std::string rectText(const platform::desktop::ScreenRect& rect);

/// The panel frame for `owner` within `visible`, as "x,y,w,h".
std::string sidebarFrameText(const platform::desktop::ScreenRect& owner,
                             const platform::desktop::ScreenRect& visible, double gap, bool preferLeft);

/// Runs `sequence` (comma-separated: "start", "stop", "show:NAME", "hide:NAME", "destroy:NAME", "dump") on
/// one tracker, each NAME a menu of its own made on first use; {"dumps": [{"active", "ended"} per "dump"]},
/// "ended" counting the tracker's end calls so far. Throws std::invalid_argument for a step it does not know.
nlohmann::json runMenuSequence(const std::string& sequence);

}  // namespace vexilo::probe
