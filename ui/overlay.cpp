/*
 * Lays out, places and paints elements that sit over the rest of the window. Deferred measures its
 * child in the normal tree but hands it to the window to draw. Anchored shifts its laid-out
 * children together, while Floating lays its child out only at prepaint; both pick their point
 * with Anchored::place(). Each phase uses what the one before stored, so layout, prepaint and
 * paint must run in that order.
 */
#include "ui/overlay.hpp"

#include "ui/window.hpp"

namespace ui {

LayoutId Deferred::request_layout(Window& w, App& app)
{
    return child_->request_layout(w, app);
}

std::any Deferred::prepaint(Bounds b, Window& w, App&)
{
    // child_ is given away here, so request_layout() has to come first and paint() has nothing
    // left to do.
    w.defer_draw(std::move(child_), b, priority_);
    return {};
}

LayoutId Anchored::request_layout(Window& w, App& app)
{
    std::vector<LayoutId> ids;
    for (auto& c : children_)
        ids.push_back(c.layout = c.element->request_layout(w, app));
    LayoutStyle s;
    s.position = Position::Absolute;
    return w.layout_engine().add_node(s, ids);
}

Point Anchored::place(
    Point position, Corner corner, Point offset, Fit fit, float margin, Size size, Size window)
{
    auto origin_for = [&](Corner c) {
        bool right = c == Corner::TopRight || c == Corner::BottomRight;
        bool bottom = c == Corner::BottomLeft || c == Corner::BottomRight;
        Point o { right ? position.x - size.width - offset.x : position.x + offset.x,
            bottom ? position.y - size.height - offset.y : position.y + offset.y };
        return o;
    };
    Point o = origin_for(corner);
    if (fit == Fit::SwitchAnchor) {
        bool right = corner == Corner::TopRight || corner == Corner::BottomRight;
        bool bottom = corner == Corner::BottomLeft || corner == Corner::BottomRight;
        // Each axis flips at most once. At x 90 with no offset, a box 30 wide in a window 100 wide
        // would end at 120, so the right corner is used and the box starts at 60.
        if (!right && o.x + size.width > window.width)
            right = true;
        else if (right && o.x < 0)
            right = false;
        if (!bottom && o.y + size.height > window.height)
            bottom = true;
        else if (bottom && o.y < 0)
            bottom = false;
        Corner c = right ? (bottom ? Corner::BottomRight : Corner::TopRight)
                         : (bottom ? Corner::BottomLeft : Corner::TopLeft);
        o = origin_for(c);
        return o;
    }
    float m = fit == Fit::SnapToWindowWithMargin ? margin : 0;
    // The outer max wins when the box cannot fit: 120 wide in a window of 100 with margin 8 gives
    // -28, then 8, so the left and top edges stay in view.
    o.x = std::max(m, std::min(o.x, window.width - size.width - m));
    o.y = std::max(m, std::min(o.y, window.height - size.height - m));
    return o;
}

std::any Anchored::prepaint(Bounds b, Window& w, App& app)
{
    Point origin = position_
        ? place(*position_, corner_, offset_, fit_, margin_, b.size, w.viewport_size())
        : b.origin;
    Point delta = origin - b.origin;
    for (auto& c : children_) {
        Bounds rel = w.layout_engine().bounds(c.layout);
        // delta cancels b.origin, so a child lands at the chosen point plus its offset within this
        // node.
        c.bounds = { { b.origin.x + rel.origin.x + delta.x, b.origin.y + rel.origin.y + delta.y },
            rel.size };
        c.state = c.element->prepaint(c.bounds, w, app);
    }
    return {};
}

void Anchored::paint(Bounds, std::any&, Window& w, App& app)
{
    for (auto& c : children_)
        c.element->paint(c.bounds, c.state, w, app);
}

LayoutId Floating::request_layout(Window& w, App&)
{
    return w.layout_engine().add_node(LayoutStyle {}, {});
}

std::any Floating::prepaint(Bounds, Window& w, App& app)
{
    // This layout is separate from the main pass, so the size can be read only after
    // compute_fit().
    LayoutId id = child_->request_layout(w, app);
    w.layout_engine().compute_fit(id, w.viewport_size());
    Size size = w.layout_engine().bounds(id).size;
    Point o = Anchored::place(
        at_, Corner::TopLeft, {}, Fit::SnapToWindowWithMargin, 8, size, w.viewport_size());
    placed_ = { o, size };
    child_state_ = child_->prepaint(placed_, w, app);
    return {};
}

void Floating::paint(Bounds, std::any&, Window& w, App& app)
{
    child_->paint(placed_, child_state_, w, app);
}

} // namespace ui
