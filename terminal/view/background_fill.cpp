#include "terminal/view/background_fill.hpp"

namespace terminal::view {

ui::AnyElement hole_aware_fill(ui::Hsla color, float corner_radius)
{
    auto fill = ui::canvas([](ui::Bounds, ui::Window&, ui::App&) { return 0; },
        [color, corner_radius](ui::Bounds b, int&, ui::Window& w, ui::App&) {
            ui::PaintQuad q;
            q.bounds = b;
            q.radii = ui::Corners::all(corner_radius);
            q.background = color;
            w.paint_quad(q);
        });
    fill.size_full();
    return ui::into_element(std::move(fill));
}

} // namespace terminal::view
