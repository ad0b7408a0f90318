#pragma once

// The display list of a frame: quads, shadows, text, images and icons in paint order, each with
// its clip and opacity. Painted with QPainter into a window's backing store or a QImage.
// Threading: UI thread only.

#include "ui/color.hpp"
#include "ui/geometry.hpp"
#include "ui/shaped_line.hpp"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QImage;
class QPainter;

namespace ui {

class GridLine;

struct PaintQuad {
    Bounds bounds;
    Corners radii;
    std::optional<Hsla> background;
    Edges<float> border_widths;
    Hsla border_color;

    PaintQuad&& corner_radii(float r)
    {
        radii = Corners::all(r);
        return std::move(*this);
    }
    PaintQuad&& border(float width, Hsla color)
    {
        border_widths = Edges<float>::all(width);
        border_color = color;
        return std::move(*this);
    }
};

/// A filled box: fill(b, c).corner_radii(3).border(1, edge).
inline PaintQuad fill(Bounds b, Hsla color)
{
    return PaintQuad { b, {}, color, {}, {} };
}

struct PaintShadow {
    Bounds bounds; // the box casting it
    Corners radii;
    Point offset;
    float blur = 0, spread = 0;
    Hsla color;
};

struct PaintText {
    Point origin;
    float line_height = 0;
    ShapedLine line;
};

struct PaintWrapped {
    Point origin;
    float line_height = 0;
    WrappedLine text;
};

struct PaintGrid {
    Point origin;
    float line_height = 0;
    std::shared_ptr<const GridLine> line;
};

struct PaintImage {
    Bounds bounds;
    Corners radii;
    std::shared_ptr<const QImage> image;
    std::optional<float> rotation; // radians about the centre
};

struct Primitive {
    std::variant<PaintQuad, PaintShadow, PaintText, PaintWrapped, PaintGrid, PaintImage> item;
    Bounds clip;
    float opacity = 1;
};

/// What two scenes have in common: their first `head` primitives are the same, and so are their
/// last `tail` (head + tail is at most the length of either).
struct SceneShared {
    std::size_t head = 0, tail = 0;
    bool operator==(const SceneShared&) const = default;
};

class Scene {
public:
    void clear()
    {
        prims_.clear();
        extents_.clear();
    }
    void push(Primitive p);
    const std::vector<Primitive>& primitives() const { return prims_; }
    /// primitive_extent of each primitive, in the same order: taken once as it is pushed, for
    /// the painters of every damaged band to skip what lies outside it.
    const std::vector<Bounds>& extents() const { return extents_; }
    /// Puts the primitives from `from` to the end in place of those in [first, last), which
    /// lie before `from`; returns how many stand there now.
    std::size_t replace_with_tail(std::size_t first, std::size_t last, std::size_t from);
    /// Makes this scene a copy of `from`, with which it shares `shared`: only the primitives
    /// between those are copied.
    void copy_from(const Scene& from, SceneShared shared);

    /// Paints every primitive; `p` is already scaled to device pixels.
    void paint(QPainter& p) const;
    /// The texts drawn, in paint order (tests look views up by what they show).
    std::vector<std::string> texts() const;
    std::optional<Bounds> find_text(std::string_view text) const;

private:
    std::vector<Primitive> prims_;
    std::vector<Bounds> extents_;
};

/// Blurs the alpha channel of an ARGB32 image in place (three box blurs of `radius`, close to a
/// Gaussian); colour bytes are left as they are.
void blur_alpha(QImage& img, int radius);

/// A blurred shadow image, cached by its geometry and colour.
std::shared_ptr<const QImage> shadow_image(
    Size box, Corners radii, float blur, float spread, Hsla color);

} // namespace ui
