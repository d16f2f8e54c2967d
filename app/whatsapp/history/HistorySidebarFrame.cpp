/// \file
/// The sidebar panel's placement rule.
#include "app/whatsapp/history/HistorySidebarFrame.h"

#include <algorithm>

namespace vexilo::whatsapp {
namespace {

using platform::desktop::ScreenRect;

constexpr double kPanelWidth = 350;
constexpr double kPanelMinimumHeight = 360;
constexpr double kInsideLift = 64;
constexpr double kInsideShortening = 132;
constexpr double kInsideMinimumHeight = 200;

}  // namespace

ScreenRect sidebarFrame(const ScreenRect& owner, const ScreenRect& visible, double gap, bool preferLeft) {
    const double width = std::min(visible.width, kPanelWidth);
    double height = std::min(visible.height, std::max(owner.height, kPanelMinimumHeight));
    double y = owner.maxY() - height;
    double x = owner.maxX() + gap;
    const bool rightFits = !preferLeft && x + width <= visible.maxX();
    if (!rightFits) {
        x = owner.x - width - gap;
        if (x < visible.x) {
            // No room on either side: over the right part of WhatsApp's window, clear of its bottom bar.
            x = owner.maxX() - width - gap;
            y = owner.y + kInsideLift;
            height =
                std::min(visible.height, std::max(owner.height - kInsideShortening, kInsideMinimumHeight));
        }
    }
    x = std::max(std::min(x, visible.maxX() - width), visible.x);
    y = std::max(std::min(y, visible.maxY() - height), visible.y);
    return {x, y, width, height};
}

}  // namespace vexilo::whatsapp
