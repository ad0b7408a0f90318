#include "ui/cell_shapes.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace ui {

namespace {

    // The weight of one arm of a box-drawing character.
    enum Weight : std::uint8_t { None = 0, Light = 1, Heavy = 2, Double = 3 };

    // Up, right, down and left, for U+2500..U+257F; the dashes, arcs and diagonals are drawn
    // apart (their entry is all None).
    struct Arms {
        std::uint8_t up, right, down, left;
    };
    constexpr Arms A(int u, int r, int d, int l)
    {
        return { std::uint8_t(u), std::uint8_t(r), std::uint8_t(d), std::uint8_t(l) };
    }
    constexpr std::array<Arms, 128> BOX = {
        A(0, 1, 0, 1), A(0, 2, 0, 2), A(1, 0, 1, 0), A(2, 0, 2, 0), // ─ ━ │ ┃
        A(0, 0, 0, 0), A(0, 0, 0, 0), A(0, 0, 0, 0), A(0, 0, 0, 0), // dashes
        A(0, 0, 0, 0), A(0, 0, 0, 0), A(0, 0, 0, 0), A(0, 0, 0, 0), // dashes
        A(0, 1, 1, 0), A(0, 2, 1, 0), A(0, 1, 2, 0), A(0, 2, 2, 0), // ┌ ┍ ┎ ┏
        A(0, 0, 1, 1), A(0, 0, 1, 2), A(0, 0, 2, 1), A(0, 0, 2, 2), // ┐ ┑ ┒ ┓
        A(1, 1, 0, 0), A(1, 2, 0, 0), A(2, 1, 0, 0), A(2, 2, 0, 0), // └ ┕ ┖ ┗
        A(1, 0, 0, 1), A(1, 0, 0, 2), A(2, 0, 0, 1), A(2, 0, 0, 2), // ┘ ┙ ┚ ┛
        A(1, 1, 1, 0), A(1, 2, 1, 0), A(2, 1, 1, 0), A(1, 1, 2, 0), // ├ ┝ ┞ ┟
        A(2, 1, 2, 0), A(2, 2, 1, 0), A(1, 2, 2, 0), A(2, 2, 2, 0), // ┠ ┡ ┢ ┣
        A(1, 0, 1, 1), A(1, 0, 1, 2), A(2, 0, 1, 1), A(1, 0, 2, 1), // ┤ ┥ ┦ ┧
        A(2, 0, 2, 1), A(2, 0, 1, 2), A(1, 0, 2, 2), A(2, 0, 2, 2), // ┨ ┩ ┪ ┫
        A(0, 1, 1, 1), A(0, 1, 1, 2), A(0, 2, 1, 1), A(0, 2, 1, 2), // ┬ ┭ ┮ ┯
        A(0, 1, 2, 1), A(0, 1, 2, 2), A(0, 2, 2, 1), A(0, 2, 2, 2), // ┰ ┱ ┲ ┳
        A(1, 1, 0, 1), A(1, 1, 0, 2), A(1, 2, 0, 1), A(1, 2, 0, 2), // ┴ ┵ ┶ ┷
        A(2, 1, 0, 1), A(2, 1, 0, 2), A(2, 2, 0, 1), A(2, 2, 0, 2), // ┸ ┹ ┺ ┻
        A(1, 1, 1, 1), A(1, 1, 1, 2), A(1, 2, 1, 1), A(1, 2, 1, 2), // ┼ ┽ ┾ ┿
        A(2, 1, 1, 1), A(1, 1, 2, 1), A(2, 1, 2, 1), A(2, 1, 1, 2), // ╀ ╁ ╂ ╃
        A(2, 2, 1, 1), A(1, 1, 2, 2), A(1, 2, 2, 1), A(2, 2, 1, 2), // ╄ ╅ ╆ ╇
        A(1, 2, 2, 2), A(2, 1, 2, 2), A(2, 2, 2, 1), A(2, 2, 2, 2), // ╈ ╉ ╊ ╋
        A(0, 0, 0, 0), A(0, 0, 0, 0), A(0, 0, 0, 0), A(0, 0, 0, 0), // dashes
        A(0, 3, 0, 3), A(3, 0, 3, 0), A(0, 3, 1, 0), A(0, 1, 3, 0), // ═ ║ ╒ ╓
        A(0, 3, 3, 0), A(0, 0, 1, 3), A(0, 0, 3, 1), A(0, 0, 3, 3), // ╔ ╕ ╖ ╗
        A(1, 3, 0, 0), A(3, 1, 0, 0), A(3, 3, 0, 0), A(1, 0, 0, 3), // ╘ ╙ ╚ ╛
        A(3, 0, 0, 1), A(3, 0, 0, 3), A(1, 3, 1, 0), A(3, 1, 3, 0), // ╜ ╝ ╞ ╟
        A(3, 3, 3, 0), A(1, 0, 1, 3), A(3, 0, 3, 1), A(3, 0, 3, 3), // ╠ ╡ ╢ ╣
        A(0, 3, 1, 3), A(0, 1, 3, 1), A(0, 3, 3, 3), A(1, 3, 0, 3), // ╤ ╥ ╦ ╧
        A(3, 1, 0, 1), A(3, 3, 0, 3), A(1, 3, 1, 3), A(3, 1, 3, 1), // ╨ ╩ ╪ ╫
        A(3, 3, 3, 3), A(0, 0, 0, 0), A(0, 0, 0, 0), A(0, 0, 0, 0), // ╬ arcs
        A(0, 0, 0, 0), A(0, 0, 0, 0), A(0, 0, 0, 0), A(0, 0, 0, 0), // arc, diagonals
        A(0, 0, 0, 1), A(1, 0, 0, 0), A(0, 1, 0, 0), A(0, 0, 1, 0), // ╴ ╵ ╶ ╷
        A(0, 0, 0, 2), A(2, 0, 0, 0), A(0, 2, 0, 0), A(0, 0, 2, 0), // ╸ ╹ ╺ ╻
        A(0, 2, 0, 1), A(1, 0, 2, 0), A(0, 1, 0, 2), A(2, 0, 1, 0), // ╼ ╽ ╾ ╿
    };

    // A cell in whole device pixels: the edges of neighbouring cells round to the same pixel.
    struct Grid {
        QPainter& p;
        QColor color;
        float scale;
        int x0, y0, w, h; // device pixels
        int light, heavy;

        void fill(int x, int y, int fw, int fh) const
        {
            if (fw <= 0 || fh <= 0)
                return;
            p.fillRect(QRectF(float(x0 + x) / scale, float(y0 + y) / scale, float(fw) / scale,
                           float(fh) / scale),
                color);
        }
        QPointF at(float x, float y) const
        {
            return { (float(x0) + x) / scale, (float(y0) + y) / scale };
        }
        int thickness(int weight) const { return weight == Heavy ? heavy : light; }
    };

    Grid grid_of(QPainter& p, Bounds cell, Hsla color, float scale)
    {
        const int x0 = int(std::lround(cell.left() * scale));
        const int y0 = int(std::lround(cell.top() * scale));
        const int x1 = int(std::lround(cell.right() * scale));
        const int y1 = int(std::lround(cell.bottom() * scale));
        const int w = std::max(1, x1 - x0), h = std::max(1, y1 - y0);
        const int light = std::max(1, int(std::lround(float(std::min(w, h)) / 8.f)));
        return { p, to_qcolor(color), scale, x0, y0, w, h, light, std::max(light + 1, 2 * light) };
    }

    // Where the lines of a double arm lie across its length: the first line, the second,
    // their common thickness.
    struct Pair {
        int a, b, t;
    };
    Pair pair_in(int length, int t)
    {
        const int a = (length - 3 * t) / 2;
        return { a, a + 2 * t, t };
    }

    // The edge of a single line of thickness t centred in a span.
    int centred(int length, int t)
    {
        return (length - t) / 2;
    }

    // One arm from the centre to an edge. `along_horizontal` arms run left or right; `positive`
    // is right or down. `cross_a`, `cross_b` are the weights of the two perpendicular arms (up
    // and down for a horizontal arm, left and right for a vertical one); `opposite` the weight
    // of the arm on the other side of the centre.
    void draw_arm(const Grid& g, bool horizontal, bool positive, int weight, int cross_a,
        int cross_b, int opposite)
    {
        const int length = horizontal ? g.w : g.h; // along the arm
        const int across = horizontal ? g.h : g.w;
        auto span = [&](int from, int to, int lane, int t) {
            // A piece of the arm from `from` to `to` along it, `lane` across it.
            if (horizontal)
                g.fill(from, lane, to - from, t);
            else
                g.fill(lane, from, t, to - from);
        };
        auto toward_edge = [&](int start, int start_end, int lane, int t) {
            // From the centre side (start for a positive arm, start_end for a negative one).
            if (positive)
                span(start, length, lane, t);
            else
                span(0, start_end, lane, t);
        };
        if (weight == None)
            return;
        const int cross_weight = std::max(cross_a, cross_b);
        if (weight != Double) {
            const int t = g.thickness(weight);
            const int lane = centred(across, t);
            int from = 0, to = 0;
            if (cross_weight == Double && opposite == None) {
                // Off a double line: from the line on this arm's side.
                const Pair cp = pair_in(length, g.light);
                from = cp.b, to = cp.a + cp.t;
            } else {
                const int ct = cross_weight == None ? t
                    : cross_weight == Double        ? 3 * g.light
                                                    : g.thickness(cross_weight);
                from = centred(length, ct), to = centred(length, ct) + ct;
            }
            toward_edge(from, to, lane, t);
            return;
        }
        // A double arm: two light lines; where each starts depends on what crosses it.
        const Pair own = pair_in(across, g.light);
        const Pair cross = pair_in(length, g.light);
        const int single_t = g.thickness(cross_weight == Double ? Light : cross_weight);
        const int single_at = centred(length, single_t);
        for (int side = 0; side < 2; ++side) {
            const int lane = side == 0 ? own.a : own.b;
            const int near = side == 0 ? cross_a : cross_b; // the cross arm on this line's side
            const int far = side == 0 ? cross_b : cross_a;
            int from = length / 2, to = length / 2;
            if (near == Double)
                from = cross.b, to = cross.a + cross.t; // inner corner: leave the gap
            else if (near == None && far == Double)
                from = cross.a, to = cross.b + cross.t; // outer corner: meet the far line
            else if (near != None || far != None)
                from = single_at, to = single_at + single_t; // meet the single line
            toward_edge(from, to, lane, g.light);
        }
    }

    void draw_arms(const Grid& g, Arms a)
    {
        draw_arm(g, false, false, a.up, a.left, a.right, a.down);
        draw_arm(g, true, true, a.right, a.up, a.down, a.left);
        draw_arm(g, false, true, a.down, a.left, a.right, a.up);
        draw_arm(g, true, false, a.left, a.up, a.down, a.right);
    }

    void draw_dashes(const Grid& g, bool horizontal, int weight, int count)
    {
        const int t = g.thickness(weight);
        const int length = horizontal ? g.w : g.h;
        const int lane = centred(horizontal ? g.h : g.w, t);
        for (int i = 0; i < count; ++i) {
            // Each dash takes its share of the cell with a gap of a quarter share after it.
            const int from = length * i / count;
            const int to = from + std::max(1, (length / count) * 3 / 4);
            if (horizontal)
                g.fill(from, lane, to - from, t);
            else
                g.fill(lane, from, t, to - from);
        }
    }

    void stroke(const Grid& g, const QPainterPath& path, int t)
    {
        QPen pen(g.color);
        pen.setWidthF(float(t) / g.scale);
        pen.setCapStyle(Qt::FlatCap);
        g.p.save();
        g.p.setRenderHint(QPainter::Antialiasing, true);
        g.p.setPen(pen);
        g.p.setBrush(Qt::NoBrush);
        g.p.drawPath(path);
        g.p.restore();
    }

    void fill_path(const Grid& g, const QPainterPath& path)
    {
        g.p.save();
        g.p.setRenderHint(QPainter::Antialiasing, true);
        g.p.setPen(Qt::NoPen);
        g.p.setBrush(g.color);
        g.p.drawPath(path);
        g.p.restore();
    }

    // ╭ ╮ ╯ ╰: a quarter of an ellipse from the middle of one edge to the middle of another.
    void draw_arc(const Grid& g, char32_t c)
    {
        const float cx = float(centred(g.w, g.light)) + float(g.light) / 2;
        const float cy = float(centred(g.h, g.light)) + float(g.light) / 2;
        const bool right = c == U'\u256D' || c == U'\u2570';
        const bool down = c == U'\u256D' || c == U'\u256E';
        const float ex = right ? float(g.w) : 0, ey = down ? float(g.h) : 0;
        QPainterPath path(g.at(ex, cy));
        path.cubicTo(
            g.at(cx + (ex - cx) * 0.45f, cy), g.at(cx, cy + (ey - cy) * 0.45f), g.at(cx, ey));
        stroke(g, path, g.light);
    }

    void draw_diagonals(const Grid& g, char32_t c)
    {
        QPainterPath path;
        if (c != U'\u2572') { // ╱ and ╳
            path.moveTo(g.at(float(g.w), 0));
            path.lineTo(g.at(0, float(g.h)));
        }
        if (c != U'\u2571') { // ╲ and ╳
            path.moveTo(g.at(0, 0));
            path.lineTo(g.at(float(g.w), float(g.h)));
        }
        stroke(g, path, g.light);
    }

    void draw_box(const Grid& g, char32_t c)
    {
        switch (c) {
        case U'\u2504':
            return draw_dashes(g, true, Light, 3);
        case U'\u2505':
            return draw_dashes(g, true, Heavy, 3);
        case U'\u2506':
            return draw_dashes(g, false, Light, 3);
        case U'\u2507':
            return draw_dashes(g, false, Heavy, 3);
        case U'\u2508':
            return draw_dashes(g, true, Light, 4);
        case U'\u2509':
            return draw_dashes(g, true, Heavy, 4);
        case U'\u250A':
            return draw_dashes(g, false, Light, 4);
        case U'\u250B':
            return draw_dashes(g, false, Heavy, 4);
        case U'\u254C':
            return draw_dashes(g, true, Light, 2);
        case U'\u254D':
            return draw_dashes(g, true, Heavy, 2);
        case U'\u254E':
            return draw_dashes(g, false, Light, 2);
        case U'\u254F':
            return draw_dashes(g, false, Heavy, 2);
        case U'\u256D':
        case U'\u256E':
        case U'\u256F':
        case U'\u2570':
            return draw_arc(g, c);
        case U'\u2571':
        case U'\u2572':
        case U'\u2573':
            return draw_diagonals(g, c);
        default:
            draw_arms(g, BOX[c - 0x2500]);
        }
    }

    // Block elements: eighths from an edge, halves, shades and quadrants.
    void draw_block(const Grid& g, char32_t c)
    {
        const int w = g.w, h = g.h;
        const int hw = w / 2, hh = h / 2;
        auto eighth_h = [&](int n) { return h * n / 8; };
        auto eighth_w = [&](int n) { return w * n / 8; };
        if (c == U'\u2580')
            return g.fill(0, 0, w, hh);
        if (c >= U'\u2581' && c <= U'\u2588') { // lower one eighth .. full block
            const int n = int(c - 0x2580);
            return g.fill(0, h - eighth_h(n), w, eighth_h(n));
        }
        if (c >= U'\u2589' && c <= U'\u258F') { // left seven eighths .. one eighth
            const int n = 8 - int(c - 0x2588);
            return g.fill(0, 0, eighth_w(n), h);
        }
        if (c == U'\u2590')
            return g.fill(hw, 0, w - hw, h);
        if (c >= U'\u2591' && c <= U'\u2593') { // shades: the colour at a quarter, half, three
            QColor shade = g.color;
            shade.setAlphaF(shade.alphaF() * float(c - 0x2590) / 4.f);
            Grid shaded = g;
            shaded.color = shade;
            return shaded.fill(0, 0, w, h);
        }
        if (c == U'\u2594')
            return g.fill(0, 0, w, eighth_h(1));
        if (c == U'\u2595')
            return g.fill(w - eighth_w(1), 0, eighth_w(1), h);
        // Quadrants U+2596..U+259F: upper left, upper right, lower left, lower right bits.
        constexpr std::array<std::uint8_t, 10> QUADS
            = { 0b0100, 0b1000, 0b0001, 0b1101, 0b1001, 0b0111, 0b1011, 0b0010, 0b0110, 0b1110 };
        const std::uint8_t q = QUADS[c - 0x2596];
        if (q & 0b0001)
            g.fill(0, 0, hw, hh);
        if (q & 0b0010)
            g.fill(hw, 0, w - hw, hh);
        if (q & 0b0100)
            g.fill(0, hh, hw, h - hh);
        if (q & 0b1000)
            g.fill(hw, hh, w - hw, h - hh);
    }

    // The powerline separators: solid and thin triangles, half circles and slants.
    void draw_powerline(const Grid& g, char32_t c)
    {
        const float w = float(g.w), h = float(g.h), mid = h / 2;
        QPainterPath path;
        switch (c) {
        case U'\uE0B0':
        case U'\uE0B1':
            path.moveTo(g.at(0, 0));
            path.lineTo(g.at(w, mid));
            path.lineTo(g.at(0, h));
            break;
        case U'\uE0B2':
        case U'\uE0B3':
            path.moveTo(g.at(w, 0));
            path.lineTo(g.at(0, mid));
            path.lineTo(g.at(w, h));
            break;
        case U'\uE0B4':
        case U'\uE0B5':
            path.moveTo(g.at(0, 0));
            path.cubicTo(g.at(w * 1.33f, 0), g.at(w * 1.33f, h), g.at(0, h));
            break;
        case U'\uE0B6':
        case U'\uE0B7':
            path.moveTo(g.at(w, 0));
            path.cubicTo(g.at(-w * 0.33f, 0), g.at(-w * 0.33f, h), g.at(w, h));
            break;
        case U'\uE0B8': // lower left triangle
            path.moveTo(g.at(0, 0));
            path.lineTo(g.at(w, h));
            path.lineTo(g.at(0, h));
            break;
        case U'\uE0BA': // lower right triangle
            path.moveTo(g.at(w, 0));
            path.lineTo(g.at(w, h));
            path.lineTo(g.at(0, h));
            break;
        case U'\uE0BC': // upper left triangle
            path.moveTo(g.at(0, 0));
            path.lineTo(g.at(w, 0));
            path.lineTo(g.at(0, h));
            break;
        case U'\uE0BE': // upper right triangle
            path.moveTo(g.at(0, 0));
            path.lineTo(g.at(w, 0));
            path.lineTo(g.at(w, h));
            break;
        case U'\uE0B9':
        case U'\uE0BF': // backslash
            path.moveTo(g.at(0, 0));
            path.lineTo(g.at(w, h));
            return stroke(g, path, g.light);
        case U'\uE0BB':
        case U'\uE0BD': // slash
            path.moveTo(g.at(0, h));
            path.lineTo(g.at(w, 0));
            return stroke(g, path, g.light);
        default:
            return;
        }
        const bool thin = c == U'\uE0B1' || c == U'\uE0B3' || c == U'\uE0B5' || c == U'\uE0B7';
        if (thin)
            return stroke(g, path, g.light);
        path.closeSubpath();
        fill_path(g, path);
    }

} // namespace

bool is_cell_shape(char32_t c)
{
    return (c >= 0x2500 && c <= 0x259F) || (c >= 0xE0B0 && c <= 0xE0BF);
}

void paint_cell_shape(QPainter& p, char32_t c, Bounds cell, Hsla color, float device_scale)
{
    if (!is_cell_shape(c) || device_scale <= 0)
        return;
    const Grid g = grid_of(p, cell, color, device_scale);
    if (c <= 0x257F)
        draw_box(g, c);
    else if (c <= 0x259F)
        draw_block(g, c);
    else
        draw_powerline(g, c);
}

} // namespace ui
