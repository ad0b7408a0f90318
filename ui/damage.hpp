#pragma once

// What changed on screen between two frames. The primitives of the two scenes are matched by
// what they paint (kind, geometry, shaped text or image identity, clip and opacity); a match
// must also keep its paint order against the other matches. Whatever is left over on either side
// damages the area it may touch, and a terminal row drawn again at the same place damages only
// the cells whose glyphs, colours or decorations differ; the plain fills left over in one band
// (a row's background runs) damage only where the colour they leave differs. When most text of
// one clip shows again a whole number of pixels higher or lower, that clip scrolled: its pixels
// move and only the band it uncovered, and what is drawn over it without moving, is repainted.
// Threading: UI thread only.

#include "ui/scene.hpp"

#include <QRect>
#include <QSize>

#include <optional>
#include <vector>

namespace ui {

/// The logical-pixel area a primitive may touch: its ink with anti-aliasing, inside its clip.
Bounds primitive_extent(const Primitive& p);

/// Pixels of `area` move up by `dy` device pixels (down when negative): the pixel at (x, y)
/// takes the old one at (x, y + dy); those with no source there are repainted.
struct ScrollCopy {
    QRect area;
    int dy = 0;
    bool operator==(const ScrollCopy&) const = default;
};

/// How to turn the image of one frame into the next: first the copies, then repaint `rects`.
struct FrameDamage {
    std::vector<ScrollCopy> copies;
    std::vector<QRect> rects;
    /// The primitives the two scenes were found to share at their start and end.
    SceneShared shared;
    bool empty() const { return copies.empty() && rects.empty(); }
};

/// What differs between `prev` and `next` (device pixels, inside `device`): content that moved
/// by whole pixels inside one clip (a scroll) as a copy, and the rectangles to repaint; nothing
/// when nothing changed, the whole of `device` when most of it did. Rectangles may overlap;
/// each one repainted on its own gives the same pixels. `known` is what the caller knows the
/// scenes to share (a canvas repainted alone in between), which is then not compared.
FrameDamage scene_damage(
    const Scene& prev, const Scene& next, float scale, QSize device, SceneShared known = {});

/// Paints the primitives from `first` on that touch `within` (logical pixels), each clipped to
/// it as well as to its own clip. `p` is already scaled to device pixels.
void paint_scene_within(
    const Scene& scene, QPainter& p, const Bounds& within, std::size_t first = 0);

/// Whether paint_scene_within_shared can paint everything from `first` on that touches `within`
/// (boxes and grid rows alone).
bool paintable_off_thread(const Scene& scene, const Bounds& within, std::size_t first = 0);

/// paint_scene_within on any thread, while other threads paint other bands of the same image
/// through painters of their own and the UI thread waits. False, with the band left half
/// painted, at a grid glyph with no mask yet: the UI thread paints that band again.
bool paint_scene_within_shared(
    const Scene& scene, QPainter& p, const Bounds& within, std::size_t first = 0);

/// The last primitive that paints every pixel of `within` with an opaque colour (a plain box
/// over all of it): what is painted before it does not show there.
std::optional<std::size_t> opaque_cover(const Scene& scene, const Bounds& within);

} // namespace ui
