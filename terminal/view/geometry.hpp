#pragma once

// Positions and rectangles of the terminal view, logical pixels in window coordinates.

namespace terminal::view {

struct PointF {
    float x = 0;
    float y = 0;
    friend bool operator==(const PointF&, const PointF&) = default;
};

struct Bounds {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

} // namespace terminal::view
