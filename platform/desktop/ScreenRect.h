/// \file
/// A rectangle on the screen: origin at the top-left corner of the primary screen, y growing downwards.
#pragma once

namespace vexilo::platform::desktop {

struct ScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    bool intersects(const ScreenRect& other) const {
        return width > 0 && height > 0 && other.width > 0 && other.height > 0 && x < other.maxX() &&
               other.x < maxX() && y < other.maxY() && other.y < maxY();
    }

    friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

}  // namespace vexilo::platform::desktop
