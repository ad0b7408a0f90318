#pragma once

// Types shared by the block and flex halves of the layout engine.

#include "ui/layout.hpp"

#include <algorithm>
#include <deque>
#include <vector>

namespace ui {

namespace layout_detail {
    inline bool finite(float v)
    {
        return v != max_content;
    }
    inline float sub(float a, float b)
    {
        return finite(a) ? std::max(0.f, a - b) : a;
    }
    inline float clamp_size(float v, std::optional<float> lo, std::optional<float> hi)
    {
        if (hi)
            v = std::min(v, *hi);
        if (lo)
            v = std::max(v, *lo);
        return v;
    }
} // namespace layout_detail

struct LayoutEngine::FlexItem {
    LayoutId id = 0;
    Box box;
    Align align = Align::Stretch;
    float grow = 0, shrink = 1;
    float base = 0, hyp = 0, target = 0, cross = 0;
    float min_main = 0, max_main = max_content;
    std::optional<float> min_cross, max_cross, cross_given, main_given;
    float mar_main = 0, mar_cross = 0, mar_main_start = 0, mar_cross_start = 0;
    float violation = 0; // of the clamp in the current round of flexing
    bool min_auto = false, min_known = true, basis_definite = false, frozen = false;
    Request req; // how the item was measured, kept for the lazy automatic minimum
};

struct LayoutEngine::FlexScratch {
    // What one flex container's layout works on: its items, its lines as [first, end) ranges of
    // the items, and their cross sizes and positions.
    struct Level {
        std::vector<FlexItem> items;
        std::vector<std::pair<std::size_t, std::size_t>> lines;
        std::vector<float> line_cross, line_pos;
    };
    std::deque<Level> per_depth; // a deque keeps outer levels in place
};

} // namespace ui
