#pragma once

// The damage of plain fills that changed between two frames, narrowed to where the colour they
// leave differs. A terminal row keeps one fill per run of a background colour, and a few cells
// changing colour in the middle of a row replace its one fill by three: whole, the old and the
// new fills would damage the whole width of the row, where only the changed cells look
// different.
// Threading: UI thread only (called by scene_damage).

#include "ui/geometry.hpp"
#include "ui/scene.hpp"

#include <span>
#include <vector>

namespace ui::detail {

/// One frame's side of the comparison: its primitives, which of them found no match in the
/// other frame (`left`), and for each primitive the number of matches painted before it
/// (`matched_before`): two primitives of the two frames with the same count lie between the
/// same matched neighbours in paint order.
struct FillSide {
    std::span<const Primitive> primitives;
    std::span<const int> matched_before;
    std::vector<bool>& left;
};

/// Pairs the plain fills left over in both frames (opaque, square, no border, on whole device
/// pixels at `scale`) that share a band (clip, top and height) and their place between the
/// matches, and adds to `out` only the spans of each band where the colour shown differs.
/// The fills so handled are taken out of `left` on both sides; the others stay for the caller
/// to damage whole.
void narrow_fill_damage(FillSide prev, FillSide next, float scale, std::vector<Bounds>& out);

} // namespace ui::detail
