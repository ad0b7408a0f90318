/*
 * Works out where a torn-off window lands: the size is limited first, then each axis of the origin
 * is clamped using that limited size.
 */
#include "tarvo-state/app/windows.hpp"

#include <algorithm>

namespace tarvo_state::windows {

namespace {

    float clamp_axis(float proposed, float area_origin, float area_extent, float extent)
    {
        // Not std::clamp: its precondition lo <= hi always holds here, but be explicit.
        float high = area_origin + area_extent - extent;
        return std::max(area_origin, std::min(proposed, high));
    }

} // namespace

Bounds torn_off_frame(Bounds area, Point cursor, Size wanted)
{
    Size size { std::min(wanted.width, area.size.width),
        std::min(wanted.height, area.size.height) };
    // With an area from 0 to 1000, a width of 400 and the cursor at 900, the origin starts at 710
    // and is clamped to 600.
    Point origin { cursor.x - 190.0F, cursor.y - 22.0F };
    origin.x = clamp_axis(origin.x, area.origin.x, area.size.width, size.width);
    origin.y = clamp_axis(origin.y, area.origin.y, area.size.height, size.height);
    return { origin, size };
}

} // namespace tarvo_state::windows
