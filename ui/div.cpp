/*
 * Turns a container and its children into layout nodes, hitboxes and painted quads, one step per
 * frame phase. request_layout stores the layout ids that prepaint reads, and prepaint stores the
 * hitbox, refined style and child bounds that paint reads, so they must run in that order. What
 * has to outlive the frame's elements, such as scroll handles, tab stop handles and tooltip
 * timing, is kept in the window's element state under the pushed id path. Ids, text styles, masks,
 * rings and groups are stacks on the window, popped in the reverse order of their pushes. A
 * separate walk finds tab stops without painting, for culled children and for scrolling to the
 * focus.
 */
#include "ui/div.hpp"

#include "ui/focus_shown.hpp"
#include "ui/overlay.hpp"
#include "ui/view.hpp"

#include <algorithm>
#include <array>

namespace ui {

namespace {

    struct TooltipState {
        // Empty while the pointer is elsewhere; the first hovered frame sets it together with the
        // anchor.
        std::optional<Instant> hovered_since;
        std::optional<AnyView> view;
        Point anchor;
    };

    // The offset that brings [start, start + length) (view coordinates) into the view, with up
    // to `margin` around it; an element longer than the view shows from its start.
    float reveal_within(float offset, float start, float length, float view_start,
        float view_length, float max_offset, float margin)
    {
        // A view with no room gives nothing to aim at, so the offset comes back as it was, not
        // even clamped.
        if (view_length <= 0)
            return offset;
        // The margin shrinks to half the spare room: an 80 long element in a 100 long view gets 10
        // of a wanted 16. One longer than the view gives a negative half, clamped to 0.
        margin = std::clamp((view_length - length) / 2, 0.f, margin);
        float next = offset;
        if (start - margin < view_start)
            next = offset - (view_start - (start - margin));
        else if (start + length + margin > view_start + view_length)
            next = offset
                + std::min(start + length + margin - (view_start + view_length),
                    start - margin - view_start);
        // At either end of the content the margin gives way to the scroll range. max_offset must
        // not be negative, as std::clamp needs ordered limits.
        return std::clamp(next, 0.f, max_offset);
    }

    // Scrolls just enough that a child (its bounds relative to the container) is in view.
    void reveal_child(ScrollHandle& handle, Bounds view, Bounds child)
    {
        // The child's layout position ignores scrolling, so the current offset is subtracted to
        // get view coordinates, in which the view starts at 0.
        const Point at = handle.offset();
        const Size most = handle.max_offset();
        handle.set_offset({ reveal_within(at.x, child.origin.x - at.x, child.size.width, 0,
                                view.size.width, most.width, 0),
            reveal_within(at.y, child.origin.y - at.y, child.size.height, 0, view.size.height,
                most.height, 0) });
    }

} // namespace

float reveal_offset(
    float offset, float start, float length, float view_start, float view_length, float max_offset)
{
    // A little of what lies around the element shows too (a field's caption above it), as far
    // as the view has room for it.
    return reveal_within(offset, start, length, view_start, view_length, max_offset, reveal_margin);
}

// The function must be callable: an empty one still leaves a non-null pointer, and
// prepaint_tooltip calls it without a further test.
Div&& Div::tooltip(std::function<AnyView(Window&, App&)> build)
{
    x().tooltip = std::make_shared<std::function<AnyView(Window&, App&)>>(std::move(build));
    return std::move(*this);
}

const ElementId& Div::element_id() const
{
    // Returned by reference when there are no extras, so it has to outlive the call.
    static const ElementId none;
    return x_ ? x_->id : none;
}

const std::string& Div::key_context_name() const
{
    static const std::string none;
    return x_ ? x_->key_context : none;
}

bool Div::needs_hitbox() const
{
    if (style_.cursor_)
        return true;
    if (!x_)
        return false;
    // Groups and tooltips use hitbox_ in prepaint without checking has_hitbox_, so they must stay
    // in this list.
    return !x_->id.empty() || x_->hover || x_->group || x_->tooltip || x_->focus
        || !x_->group_hover.empty() || !x_->drag_over.empty() || !x_->ix.empty();
}

LayoutId Div::request_layout(Window& w, App& app)
{
    if (has_id())
        w.push_id(x_->id);
    // Hover and focus are settled only in prepaint, so layout inherits the text style of style_,
    // without refinements.
    const TextStyleRefinement* text = style_.text_refinement();
    if (text)
        w.push_text_style(*text);
    // Up to 16 child ids fit on the stack; a 17th makes the vector take over for all of them.
    std::array<LayoutId, 16> small;
    std::vector<LayoutId> big;
    if (children_.size() > small.size())
        big.resize(children_.size());
    LayoutId* ids = big.empty() ? small.data() : big.data();
    for (std::size_t i = 0; i < children_.size(); ++i) {
        children_[i].layout = children_[i].element->request_layout(w, app);
        ids[i] = children_[i].layout;
    }
    if (text)
        w.pop_text_style();
    if (has_id())
        w.pop_id();
    layout_id_ = w.layout_engine().add_borrowed(
        &style_.layout, std::span<const LayoutId>(ids, children_.size()));
    return layout_id_;
}

void Div::adopt_scope_stop(Window& w)
{
    // Calling this twice is harmless, since the first call sets tab_stop. An element with a stop
    // or focus handle of its own keeps it. Callers run this before pushing their own ring, so a
    // scope is not adopted by itself.
    if (x_ && !x_->tab_stop && !x_->focus && has_id() && !x_->ix.clicks.empty() && w.focus_ring()) {
        x_->tab_stop = 0;
        x_->scope_stop = true;
    }
}

std::any Div::prepaint(Bounds b, Window& w, App& app)
{
    // The row of an open menu that the keyboard highlights looks hovered.
    const bool lit = x_ && x_->hover && has_id() && !w.menu_highlight().empty()
        && w.global_id(x_->id) == w.menu_highlight();
    if (has_id()) {
        w.record_bounds(x_->id, b);
        w.push_id(x_->id);
    }
    // A scroll container around may have adopted it already, while looking for the focus.
    adopt_scope_stop(w);
    const bool scope_stop = x_ && x_->scope_stop && w.focus_ring();
    // Stored in x_->focus so that the focus test below and paint_interactivity later see the
    // handle. It needs the id pushed above, which keys the element state.
    if (x_ && x_->tab_stop && !x_->focus && has_id())
        x_->focus = stop_focus(w);
    has_hitbox_ = needs_hitbox();
    if (has_hitbox_)
        hitbox_ = w.insert_hitbox(b);

    // Hover, group-hover and focus styles apply to paint properties of this frame.
    bool hovered = has_hitbox_ && w.is_hovered(hitbox_);
    bool focused = x_
        && ((x_->focus && w.is_focused(x_->focus)) || (x_->focus_test && x_->focus_test(w, app)));
    // The first refinement copies style_ and later ones build on that copy, so where two set the
    // same property the later wins: hover, group hover, focus, then drag.
    auto refine = [&](const std::function<void(Style&)>& f) {
        if (!refined_)
            refined_ = std::make_unique<Style>(style_);
        f(*refined_);
    };
    refined_.reset();
    if (x_) {
        if (x_->hover && (hovered || lit))
            refine(x_->hover);
        // This element's own group is pushed further down, so a name here is looked up among the
        // groups around it.
        for (auto& [name, f] : x_->group_hover)
            if (const Hitbox* g = w.group_hitbox(name); g && w.is_hovered(*g))
                refine(f);
        // A focus style of the element's own takes precedence over the scope's ring, which only
        // adopted stops get.
        const bool ring = focused && (x_->focus_style || (scope_stop && x_->tab_stop));
        if (x_->focus_style && focused)
            refine(x_->focus_style);
        else if (ring)
            refine(*w.focus_ring());
        if (focused && has_id())
            note_focus_shown(w, ring);
        if (hovered && app.has_active_drag())
            for (auto& [type, f] : x_->drag_over)
                if (app.active_drag_type() == type)
                    refine(f);
    }
    const Style& eff = refined_ ? *refined_ : style_;
    // The refined style may bring a cursor that style_ lacked when needs_hitbox was asked, so the
    // hitbox is tested again.
    if (eff.cursor_ && has_hitbox_)
        w.set_cursor_style(*eff.cursor_, hitbox_);
    bool grouped = x_ && x_->group;
    if (grouped)
        w.push_group(*x_->group, hitbox_);
    if (x_ && x_->tooltip)
        prepaint_tooltip(w, app);

    bool clip = clips();
    if (clip)
        w.push_content_mask(b);
    Point scroll;
    const auto& ls = style_.layout;
    if (ls.overflow_x == Overflow::Scroll || ls.overflow_y == Overflow::Scroll) {
        Size content = w.layout_engine().content_size(layout_id_);
        std::shared_ptr<ScrollHandle> handle = scroll_handle(w);
        if (handle) {
            // The handle learns this frame's sizes before either reveal uses its maximum offset.
            // The offset is read after both, so children already sit at the new position in this
            // frame.
            handle->update_layout(b, content);
            if (auto item = handle->take_item_request(); item && *item < children_.size())
                reveal_child(*handle, b, w.layout_engine().bounds(children_[*item].layout));
            if (w.reveal_pending())
                reveal_focused(b, w, app);
            scroll = handle->offset();
            // reveal_child sets both axes of the handle, so an axis that does not scroll has to be
            // zeroed here.
            if (ls.overflow_x != Overflow::Scroll)
                scroll.x = 0;
            if (ls.overflow_y != Overflow::Scroll)
                scroll.y = 0;
        }
    }
    // Children measure text while they prepaint, so they see the same inherited style as in
    // layout and paint.
    const TextStyleRefinement* text = eff.text_refinement();
    if (text)
        w.push_text_style(*text);
    const bool scope = x_ && x_->ring;
    if (scope)
        w.push_focus_ring(&x_->ring);
    bool report = x_ && x_->on_children_prepainted;
    std::vector<Bounds> child_bounds;
    if (report)
        child_bounds.reserve(children_.size());
    for (auto& c : children_) {
        c.bounds = child_box(c, b, scroll, w);
        // A culled child is not prepainted, and paint then only walks its tab stops. Its bounds
        // are still reported below, so the indexes in the callback match the children.
        c.visible = !clip || c.bounds.intersects(w.content_mask());
        if (c.visible)
            c.state = c.element->prepaint(c.bounds, w, app);
        if (report)
            child_bounds.push_back(c.bounds);
    }
    if (scope)
        w.pop_focus_ring();
    if (report)
        x_->on_children_prepainted(child_bounds, w, app);
    if (text)
        w.pop_text_style();
    if (clip)
        w.pop_content_mask();
    if (grouped)
        w.pop_group();
    if (has_id())
        w.pop_id();
    // What paint needs is in members and child slots, so the returned state stays empty.
    return {};
}

void Div::paint(Bounds b, std::any&, Window& w, App& app)
{
    const Style& eff = refined_ ? *refined_ : style_;
    // Leaves before anything is pushed, so there is nothing to pop.
    if (eff.opacity_ <= 0)
        return; // invisible, but it keeps its place in the layout
    bool node = false;
    if (x_) {
        // The global id keys the pressed state of clicks, its only use there.
        node = paint_interactivity(w, &x_->ix, b, has_hitbox_ ? &hitbox_ : nullptr,
            has_id() && !x_->ix.clicks.empty() ? w.global_id(x_->id) : std::string(), x_->focus,
            x_->key_context, !x_->tab_stop);
    }
    if (has_id())
        w.push_id(x_->id);
    const auto& ls = style_.layout;
    if (ls.overflow_x == Overflow::Scroll || ls.overflow_y == Overflow::Scroll) {
        std::shared_ptr<ScrollHandle> handle = scroll_handle(w);
        if (handle)
            paint_scroll_wheel(w, b, has_hitbox_ ? &hitbox_ : nullptr, handle,
                ls.overflow_x == Overflow::Scroll, ls.overflow_y == Overflow::Scroll);
    }
    bool fade = eff.opacity_ < 1;
    // Pushed before the shadows so that the whole element fades, children included.
    if (fade)
        w.push_opacity(eff.opacity_);
    if (!eff.shadows.empty())
        w.paint_shadows(b, eff.radii, eff.shadows);
    const auto& bw = style_.layout.border;
    // Widths without a colour paint no border, but they still go into the background's quad, with
    // a transparent colour.
    bool border = (bw.top > 0 || bw.right > 0 || bw.bottom > 0 || bw.left > 0) && eff.border_color_;
    if (eff.background || border)
        w.paint_quad(
            { b, eff.radii, eff.background, bw, eff.border_color_.value_or(transparent_black()) });
    if (eff.outline_ && eff.outline_->width > 0) {
        // The quad grows by the outline's width on each side, so its border lies just outside the
        // box. A 100 by 40 box at (10, 10) with width 2 gives 104 by 44 at (8, 8). A radius of 6
        // becomes 8, while a square corner stays square.
        const float o = eff.outline_->width;
        const Corners& r = eff.radii;
        auto grow = [o](float v) { return v > 0 ? v + o : 0.F; };
        w.paint_quad(
            { { { b.left() - o, b.top() - o }, { b.size.width + 2 * o, b.size.height + 2 * o } },
                { grow(r.top_left), grow(r.top_right), grow(r.bottom_right), grow(r.bottom_left) },
                std::nullopt, Edges<float>::all(o), eff.outline_->color });
    }
    const TextStyleRefinement* text = eff.text_refinement();
    if (text)
        w.push_text_style(*text);
    bool clip = clips();
    // Only the children are clipped; the mask comes after the shadows and outline, which reach
    // beyond the bounds.
    if (clip)
        w.push_content_mask(b);
    bool trap = x_ && x_->focus_trap;
    if (trap)
        w.frame_dispatch().push_trap(w.id_path());
    const bool scope = x_ && x_->ring;
    if (scope)
        w.push_focus_ring(&x_->ring);
    // Kept in a local so that pop_menu below matches the push made in paint_menu.
    const bool menu = x_ && x_->is_menu && !w.repainting_alone();
    if (menu)
        paint_menu(b, w);
    const bool choice = x_ && x_->choice;
    if (choice)
        w.frame_dispatch().push_choice();
    // Culled children register their stops in turn with the painted ones, which keeps the Tab
    // order the same wherever the container is scrolled.
    for (auto& c : children_)
        if (c.visible)
            c.element->paint(c.bounds, c.state, w, app);
        else
            c.element->visit_tab_stops(c.bounds, w.tab_stop_registrar(), w, app);
    if (choice)
        w.frame_dispatch().pop_choice();
    if (menu)
        w.frame_dispatch().pop_menu();
    if (scope)
        w.pop_focus_ring();
    if (trap)
        w.frame_dispatch().pop_trap();
    if (clip)
        w.pop_content_mask();
    if (text)
        w.pop_text_style();
    if (fade)
        w.pop_opacity();
    if (has_id())
        w.pop_id();
    if (node)
        w.frame_dispatch().pop_node();
}

FocusHandle Div::stop_focus(Window& w) const
{
    if (!x_)
        return {};
    if (x_->focus || !x_->tab_stop || !has_id())
        return x_->focus;
    // The handle lives in element state, so the focus survives the element being rebuilt for the
    // next frame.
    auto& handle = w.with_element_state<FocusHandle>("tab_stop");
    if (!handle)
        handle = FocusHandle::create();
    // Set on each call, because the rebuilt element may carry another index.
    handle.set_tab_stop(true).set_tab_index(*x_->tab_stop);
    return handle;
}

std::shared_ptr<ScrollHandle> Div::scroll_handle(Window& w) const
{
    // A tracked handle wins over one kept in element state. With neither handle nor id the result
    // is null, and the content stays unscrolled.
    if (x_ && x_->scroll)
        return x_->scroll;
    if (!has_id())
        return nullptr;
    auto& st = w.with_element_state<std::shared_ptr<ScrollHandle>>("scroll");
    if (!st)
        st = ScrollHandle::create();
    return st;
}

Bounds Div::child_box(const ChildSlot& c, Bounds b, Point scroll, Window& w) const
{
    // Layout bounds are relative to the container. With the container at y 100, a child at 250 and
    // a scroll of 80, the child lands at 270.
    Bounds rel = w.layout_engine().bounds(c.layout);
    return { { b.origin.x + rel.origin.x - scroll.x, b.origin.y + rel.origin.y - scroll.y },
        rel.size };
}

void Div::paint_menu(Bounds b, Window& w)
{
    w.frame_dispatch().push_menu(x_->menu_dismiss);
    // The pointer moving over the menu takes over from the keyboard's highlight.
    w.on_mouse_event<MouseMoveEvent>([b](const MouseMoveEvent& e, DispatchPhase ph, Window& win,
                                         App&) {
        if (ph == DispatchPhase::Capture && b.contains(e.position) && !win.menu_highlight().empty())
            win.set_menu_highlight({});
    });
}

// Repeats the id, scroll and ring handling of prepaint, so that it reaches the same handles and
// gives the same bounds for an element that was not prepainted.
void Div::visit_tab_stops(Bounds b, TabStopVisitor& visitor, Window& w, App& app)
{
    if (style_.opacity_ <= 0)
        return; // painted as nothing, so no stop either
    if (has_id())
        w.push_id(x_->id);
    adopt_scope_stop(w);
    // A tracked handle counts only if it is marked as a stop itself. The element comes before its
    // children and outside its own trap or choice.
    if (FocusHandle focus = stop_focus(w); focus && focus.tab_stop())
        visitor.visit(focus, b);
    bool trap = x_ && x_->focus_trap;
    if (trap)
        visitor.enter_trap();
    const bool choice = x_ && x_->choice;
    if (choice)
        visitor.enter_choice();
    Point scroll;
    const auto& ls = style_.layout;
    if (ls.overflow_x == Overflow::Scroll || ls.overflow_y == Overflow::Scroll)
        if (auto handle = scroll_handle(w)) {
            // Takes the offset as it stands; a nested container not yet prepainted has not had its
            // sizes updated this frame.
            scroll = handle->offset();
            if (ls.overflow_x != Overflow::Scroll)
                scroll.x = 0;
            if (ls.overflow_y != Overflow::Scroll)
                scroll.y = 0;
        }
    const bool scope = x_ && x_->ring;
    if (scope)
        w.push_focus_ring(&x_->ring);
    for (auto& c : children_)
        c.element->visit_tab_stops(child_box(c, b, scroll, w), visitor, w, app);
    if (scope)
        w.pop_focus_ring();
    if (choice)
        visitor.leave_choice();
    if (trap)
        visitor.leave_trap();
    if (has_id())
        w.pop_id();
}

// Needs a non-null scroll handle, the id and content mask pushed and the children laid out, all of
// which prepaint sees to before calling.
void Div::reveal_focused(Bounds b, Window& w, App& app)
{
    struct Find final : TabStopVisitor {
        FocusId wanted = 0;
        std::optional<Bounds> found;
        void visit(const FocusHandle& focus, Bounds bounds) override
        {
            if (!found && focus.id() == wanted)
                found = bounds;
        }
    } find;
    find.wanted = w.focused_id();
    std::shared_ptr<ScrollHandle> handle = scroll_handle(w);
    const auto& ls = style_.layout;
    Point scroll = handle->offset();
    for (auto& c : children_) {
        c.element->visit_tab_stops(child_box(c, b, scroll, w), find, w, app);
        if (find.found)
            break;
    }
    // Without a match nothing is noted as revealed, since the focused stop is not inside this
    // container.
    if (!find.found)
        return;
    w.note_focus_revealed();
    // The part of the container that shows, as the content mask already clips it to the window.
    Bounds view = b.intersect(w.content_mask());
    Point next = scroll;
    // With a view of 100 to 300 at offset 0, a field at 320 of height 30 gives 320 + 30 + 16 - 300
    // = 66, if the content scrolls that far.
    if (ls.overflow_y == Overflow::Scroll)
        next.y = reveal_offset(scroll.y, find.found->top(), find.found->size.height, view.top(),
            view.size.height, handle->max_offset().height);
    if (ls.overflow_x == Overflow::Scroll)
        next.x = reveal_offset(scroll.x, find.found->left(), find.found->size.width, view.left(),
            view.size.width, handle->max_offset().width);
    if (next.x != scroll.x || next.y != scroll.y)
        handle->set_offset(next);
}

void Div::prepaint_tooltip(Window& w, App& app)
{
    if (!has_id())
        return; // tooltip state is keyed by the element's id
    auto& st = w.with_element_state<TooltipState>("tooltip");
    if (!w.is_hovered(hitbox_)) {
        // Leaving drops the built view as well, so the next hover waits out the full delay and
        // builds anew.
        st = TooltipState {};
        return;
    }
    Instant now = app.now();
    if (!st.hovered_since) {
        st.hovered_since = now;
        st.anchor = w.mouse_position();
        // A pointer at rest may cause no further frame, so one is requested for when the delay is
        // over.
        w.refresh_after(tooltip_delay);
        return;
    }
    // Hovered at 0 ms, a frame at 300 ms stops here and one at 500 ms goes on.
    if (now - *st.hovered_since < tooltip_delay)
        return;
    // Built once per hover and then reused, while the floating element around it is made anew each
    // frame.
    if (!st.view)
        st.view = (*x_->tooltip)(w, app);
    // Tooltips sit below the pointer, kept inside the window; they take no hover themselves.
    w.defer_draw(
        std::make_unique<Floating>(into_element(*st.view), Point { st.anchor.x, st.anchor.y + 20 }),
        {}, 500);
}

} // namespace ui
