#pragma once

// Window geometry helpers. Threading: plain functions; any thread.

namespace tarvo_state::windows {

struct Point {
    float x = 0;
    float y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};
struct Size {
    float width = 0;
    float height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};
struct Bounds {
    Point origin;
    Size size;
    friend bool operator==(const Bounds&, const Bounds&) = default;
};

/// The bounds of a window torn off at `cursor` inside `area`: the wanted size limited to
/// the area, placed with the cursor 190 from its left and 22 below its top, kept inside.
Bounds torn_off_frame(Bounds area, Point cursor, Size wanted);

} // namespace tarvo_state::windows
