// Registration of element listeners with the window's dispatch tables.

#include "ui/interactive.hpp"

#include "ui/scroll_handle.hpp"

#include <algorithm>

namespace ui {

bool ListenerScope::hovered(const Window& w) const
{
    return hitbox != 0 && w.is_hovered(Hitbox { hitbox, bounds, {} });
}

namespace {

    using Clicks = std::vector<std::function<void(const ClickEvent&, Window&, App&)>>;

    // A press and release of the left button over the element clicks it.
    void register_clicks(Window& w, const std::shared_ptr<const ListenerScope>& scope,
        const std::shared_ptr<const Clicks>& clicks)
    {
        w.on_mouse_event(
            [scope, clicks](const MouseEvent& e, DispatchPhase ph, Window& win, App& app) {
                if (ph != DispatchPhase::Bubble)
                    return;
                if (auto* down = std::get_if<MouseDownEvent>(&e)) {
                    if (down->button == MouseButton::Left && scope->hovered(win))
                        win.pressed_clicks().insert(scope->global_id);
                } else if (auto* up = std::get_if<MouseUpEvent>(&e)) {
                    if (up->button != MouseButton::Left || !scope->hovered(win)
                        || !win.pressed_clicks().contains(scope->global_id))
                        return;
                    ClickEvent c { up->position, up->click_count, up->modifiers, false };
                    for (auto& f : *clicks)
                        f(c, win, app);
                }
            });
    }

    // A focused clickable element clicks on Enter and Space.
    KeyListener press_keys(const FocusHandle& focus, std::shared_ptr<const ListenerScope> scope,
        std::shared_ptr<const Clicks> clicks)
    {
        return [clicks = std::move(clicks), focus, scope = std::move(scope)](
                   const KeyDownEvent& e, DispatchPhase ph, Window& win, App& app) {
            if (ph != DispatchPhase::Bubble || !win.is_focused(focus)
                || e.keystroke.modifiers.any())
                return;
            if (e.keystroke.key != "enter" && e.keystroke.key != "space")
                return;
            ClickEvent c { scope->bounds.center(), 1, {}, true };
            for (auto& f : *clicks)
                f(c, win, app);
            app.stop_propagation();
        };
    }

} // namespace

bool paint_interactivity(Window& w, Interactivity* ix, Bounds bounds, const Hitbox* hitbox,
    std::string global_id, const FocusHandle& focus, const std::string& key_context,
    bool focus_on_press)
{
    auto& d = w.frame_dispatch();
    const bool named = !global_id.empty();
    // The scope is shared by the listeners registered below; an element that registers none
    // (an id for its state or bounds alone) makes none.
    const bool clickable = ix && !ix->clicks.empty() && (named || focus);
    std::shared_ptr<const ListenerScope> scope;
    if ((ix && !ix->mouse.empty()) || clickable || (focus && focus_on_press))
        scope = std::make_shared<const ListenerScope>(
            ListenerScope { bounds, hitbox ? hitbox->id : 0, std::move(global_id) });
    std::shared_ptr<const Clicks> clicks;
    if (ix) {
        for (auto& l : ix->mouse)
            w.on_mouse_event([scope, l = std::move(l)](const MouseEvent& e, DispatchPhase ph,
                                 Window& win, App& app) { l(e, ph, *scope, win, app); });
        if (clickable)
            clicks = std::make_shared<const Clicks>(std::move(ix->clicks));
        if (clicks && named)
            register_clicks(w, scope, clicks);
    }
    if (focus) {
        if (focus.tab_stop())
            d.add_tab_stop(focus);
        if (focus_on_press)
            w.on_mouse_event(
                [focus, scope](const MouseEvent& e, DispatchPhase ph, Window& win, App&) {
                    auto* down = std::get_if<MouseDownEvent>(&e);
                    if (down && ph == DispatchPhase::Bubble && scope->hovered(win))
                        win.claim_focus(focus);
                });
    }
    bool node = focus || !key_context.empty()
        || (ix && (!ix->keys.empty() || !ix->actions.empty() || !ix->modifiers.empty()));
    if (!node)
        return false;
    d.push_node(key_context, focus ? focus.id() : 0);
    DispatchNode& n = *d.current_node();
    if (ix) {
        n.key_listeners = std::move(ix->keys);
        n.action_listeners = std::move(ix->actions);
        n.modifiers_listeners = std::move(ix->modifiers);
        if (focus && clicks) {
            d.pressable.push_back(focus.id());
            n.key_listeners.push_back(press_keys(focus, scope, clicks));
        }
    }
    return true;
}

void paint_scroll_wheel(Window& w, Bounds bounds, const Hitbox* hitbox,
    std::shared_ptr<ScrollHandle> handle, bool x, bool y)
{
    Bounds visible = bounds.intersect(w.content_mask());
    std::uint32_t hb = hitbox ? hitbox->id : 0;
    w.on_mouse_event([=](const MouseEvent& e, DispatchPhase ph, Window& win, App& app) {
        auto* wheel = std::get_if<ScrollWheelEvent>(&e);
        if (!wheel || ph != DispatchPhase::Bubble)
            return;
        bool over
            = hb ? win.is_hovered(Hitbox { hb, visible, {} }) : visible.contains(wheel->position);
        if (!over)
            return;
        Point delta = wheel->pixel_delta(win.line_height());
        Point o = handle->offset();
        Size max = handle->max_offset();
        Point next = o;
        if (x)
            next.x = std::clamp(o.x - delta.x, 0.f, max.width);
        if (y)
            next.y = std::clamp(o.y - delta.y, 0.f, max.height);
        if (next.x == o.x && next.y == o.y)
            return; // at the end on this axis: an outer container may scroll
        handle->set_offset(next);
        win.refresh();
        app.stop_propagation();
    });
}

} // namespace ui
