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

    // What the listeners one element registers in a frame share: its scope, its own mouse
    // listeners, its clicks and its focus. The first window listener registered for the element
    // keeps it alive as long as the frame's tables; the later ones only point at it, which
    // keeps them small enough to need no allocation of their own. Listeners registered while
    // the window repaints alone are dropped, and all of one element's are registered in one
    // such step, so none outlives the one that keeps the block.
    struct Listeners {
        ListenerScope scope;
        std::vector<ElementMouseListener> mouse;
        Clicks clicks;
        FocusHandle focus;
    };

    class Registrar {
    public:
        Registrar(Window& w, std::shared_ptr<const Listeners> block)
            : w_(w)
            , owner_(std::move(block))
            , block_(owner_.get())
        {
        }
        // f(listeners, event, phase, window, app); f captures only trivially copyable values.
        template <class F> void add(F f)
        {
            if (owner_) {
                w_.on_mouse_event(
                    [owner = std::move(owner_), f](const MouseEvent& e, DispatchPhase ph,
                        Window& win, App& app) { f(*owner, e, ph, win, app); });
                owner_ = nullptr;
            } else {
                w_.on_mouse_event([block = block_, f](const MouseEvent& e, DispatchPhase ph,
                                      Window& win, App& app) { f(*block, e, ph, win, app); });
            }
        }

    private:
        Window& w_;
        std::shared_ptr<const Listeners> owner_;
        const Listeners* block_;
    };

    // A press and release of the left button over the element clicks it.
    void on_clicks(const Listeners& l, const MouseEvent& e, DispatchPhase ph, Window& win, App& app)
    {
        if (ph != DispatchPhase::Bubble)
            return;
        if (auto* down = std::get_if<MouseDownEvent>(&e)) {
            if (down->button == MouseButton::Left && l.scope.hovered(win))
                win.pressed_clicks().insert(l.scope.global_id);
        } else if (auto* up = std::get_if<MouseUpEvent>(&e)) {
            if (up->button != MouseButton::Left || !l.scope.hovered(win)
                || !win.pressed_clicks().contains(l.scope.global_id))
                return;
            ClickEvent c { up->position, up->click_count, up->modifiers, false };
            for (auto& f : l.clicks)
                f(c, win, app);
        }
    }

    // A focused clickable element clicks on Enter and Space.
    KeyListener press_keys(std::shared_ptr<const Listeners> block)
    {
        return [block = std::move(block)](
                   const KeyDownEvent& e, DispatchPhase ph, Window& win, App& app) {
            if (ph != DispatchPhase::Bubble || !win.is_focused(block->focus)
                || e.keystroke.modifiers.any())
                return;
            if (e.keystroke.key != "enter" && e.keystroke.key != "space")
                return;
            ClickEvent c { block->scope.bounds.center(), 1, {}, true };
            for (auto& f : block->clicks)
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
    const bool clickable = ix && !ix->clicks.empty() && (named || focus);
    const bool mouse = ix && !ix->mouse.empty();
    const bool press_focus = focus && focus_on_press;
    // An element that registers no listener (an id for its state or bounds alone) makes no
    // block.
    std::shared_ptr<Listeners> block;
    if (mouse || clickable || press_focus) {
        block = std::make_shared<Listeners>();
        block->scope = ListenerScope { bounds, hitbox ? hitbox->id : 0, std::move(global_id) };
        if (mouse)
            block->mouse = std::move(ix->mouse);
        if (clickable)
            block->clicks = std::move(ix->clicks);
        block->focus = focus;
    }
    if (block) {
        Registrar r(w, block);
        for (std::size_t i = 0; i < block->mouse.size(); ++i)
            r.add([i](const Listeners& l, const MouseEvent& e, DispatchPhase ph, Window& win,
                      App& app) { l.mouse[i](e, ph, l.scope, win, app); });
        if (clickable && named)
            r.add(on_clicks);
        if (press_focus)
            r.add([](const Listeners& l, const MouseEvent& e, DispatchPhase ph, Window& win, App&) {
                auto* down = std::get_if<MouseDownEvent>(&e);
                if (down && ph == DispatchPhase::Bubble && l.scope.hovered(win))
                    win.claim_focus(l.focus);
            });
    }
    if (clickable && named && d.in_menu())
        d.add_menu_row(block->scope.global_id, [block](Window& win, App& app) {
            ClickEvent c { block->scope.bounds.center(), 1, {}, true };
            for (auto& f : block->clicks)
                f(c, win, app);
        });
    if (focus && focus.tab_stop())
        d.add_tab_stop(focus);
    bool node = focus || !key_context.empty()
        || (ix
            && (!ix->keys.empty() || !ix->actions.empty() || !ix->capture_actions.empty()
                || !ix->modifiers.empty()));
    if (!node)
        return false;
    d.push_node(key_context, focus ? focus.id() : 0);
    DispatchNode& n = *d.current_node();
    if (ix) {
        n.key_listeners = std::move(ix->keys);
        n.action_listeners = std::move(ix->actions);
        n.capture_action_listeners = std::move(ix->capture_actions);
        n.modifiers_listeners = std::move(ix->modifiers);
        if (focus && clickable) {
            d.pressable.push_back(focus.id());
            n.key_listeners.push_back(press_keys(block));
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
