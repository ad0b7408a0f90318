#pragma once

// What changed on screen between two frames. The primitives of the two scenes are matched by
// what they paint (kind, geometry, shaped text or image identity, clip and opacity); a match
// must also keep its paint order against the other matches. Whatever is left over on either side
// damages the area it may touch, and a terminal row drawn again at the same place damages only
// the cells whose glyphs, colours or decorations differ.
// Threading: UI thread only.

#include "ui/scene.hpp"

#include <QRect>
#include <QSize>

#include <vector>

namespace ui {

/// The logical-pixel area a primitive may touch: its ink with anti-aliasing, inside its clip.
Bounds primitive_extent(const Primitive& p);

/// The rectangles (device pixels, inside `device`) where `next` paints differently from `prev`;
/// empty when nothing changed, the whole of `device` when most of it did. Rectangles may
/// overlap; each one repainted on its own gives the same pixels.
std::vector<QRect> scene_damage(const Scene& prev, const Scene& next, float scale, QSize device);

/// Paints the primitives that touch `within` (logical pixels), each clipped to it as well as to
/// its own clip. `p` is already scaled to device pixels.
void paint_scene_within(const Scene& scene, QPainter& p, const Bounds& within);

} // namespace ui
