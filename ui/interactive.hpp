#pragma once

// Element listeners: mouse (bubble, gated on the element's hitbox being hovered, with capture
// and outside variants), clicks, keys, actions, modifiers, and typed drag and drop. Elements
// keep them in an Interactivity and register them with the window when they paint.
// Threading: UI thread only.

#include "ui/dispatch.hpp"
#include "ui/style.hpp"
#include "ui/window.hpp"

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace ui {

class AnyView;
class ScrollHandle;

/// What a listener knows of its element in the frame it was registered in.
struct ListenerScope {
    Bounds bounds;
    std::uint32_t hitbox = 0;
    std::string global_id;
    bool hovered(const Window& w) const;
};

using ElementMouseListener
    = std::function<void(const MouseEvent&, DispatchPhase, const ListenerScope&, Window&, App&)>;

struct Interactivity {
    std::vector<ElementMouseListener> mouse;
    std::vector<KeyListener> keys;
    std::vector<std::pair<std::type_index, ActionListener>> actions;
    std::vector<std::pair<std::type_index, ActionListener>> capture_actions;
    std::vector<ModifiersListener> modifiers;
    std::vector<std::function<void(const ClickEvent&, Window&, App&)>> clicks;
    bool empty() const
    {
        return mouse.empty() && keys.empty() && actions.empty() && capture_actions.empty()
            && modifiers.empty() && clicks.empty();
    }
};

/// Registers an element's listeners for this frame, moving them out of `ix` (an element paints
/// once a frame and is gone after it). Returns true when it pushed a dispatch node, which the
/// caller pops after painting its children.
/// `focus_on_press`: a left press on the element focuses it (tab stops of buttons and boxes are
/// reached by Tab only, so that a click leaves the focus in the field the user typed in).
bool paint_interactivity(Window& w, Interactivity* ix, Bounds bounds, const Hitbox* hitbox,
    std::string global_id, const FocusHandle& focus, const std::string& key_context,
    bool focus_on_press = true);
/// Scrolls the handle by wheel events over `bounds` (the topmost scrollable container wins).
void paint_scroll_wheel(Window& w, Bounds bounds, const Hitbox* hitbox,
    std::shared_ptr<ScrollHandle> handle, bool x, bool y);

template <class Self> class InteractiveMethods {
public:
    using DownFn = std::function<void(const MouseDownEvent&, Window&, App&)>;
    using UpFn = std::function<void(const MouseUpEvent&, Window&, App&)>;

    Self&& on_mouse_down(MouseButton b, DownFn f)
    {
        return add([b, f = std::move(f)](const MouseEvent& e, DispatchPhase ph,
                       const ListenerScope& s, Window& w, App& app) {
            auto* d = std::get_if<MouseDownEvent>(&e);
            if (d && ph == DispatchPhase::Bubble && d->button == b && s.hovered(w))
                f(*d, w, app);
        });
    }
    Self&& capture_any_mouse_down(DownFn f)
    {
        return add([f = std::move(f)](const MouseEvent& e, DispatchPhase ph, const ListenerScope& s,
                       Window& w, App& app) {
            auto* d = std::get_if<MouseDownEvent>(&e);
            if (d && ph == DispatchPhase::Capture && s.hovered(w))
                f(*d, w, app);
        });
    }
    /// Any button pressed anywhere but over this element.
    Self&& on_mouse_down_out(DownFn f)
    {
        return add([f = std::move(f)](const MouseEvent& e, DispatchPhase ph, const ListenerScope& s,
                       Window& w, App& app) {
            auto* d = std::get_if<MouseDownEvent>(&e);
            if (d && ph == DispatchPhase::Capture && !s.hovered(w))
                f(*d, w, app);
        });
    }
    Self&& on_mouse_up(MouseButton b, UpFn f)
    {
        return add([b, f = std::move(f)](const MouseEvent& e, DispatchPhase ph,
                       const ListenerScope& s, Window& w, App& app) {
            auto* u = std::get_if<MouseUpEvent>(&e);
            if (u && ph == DispatchPhase::Bubble && u->button == b && s.hovered(w))
                f(*u, w, app);
        });
    }
    Self&& on_mouse_up_out(MouseButton b, UpFn f)
    {
        return add([b, f = std::move(f)](const MouseEvent& e, DispatchPhase ph,
                       const ListenerScope& s, Window& w, App& app) {
            auto* u = std::get_if<MouseUpEvent>(&e);
            if (u && ph == DispatchPhase::Capture && u->button == b && !s.hovered(w))
                f(*u, w, app);
        });
    }
    Self&& on_mouse_move(std::function<void(const MouseMoveEvent&, Window&, App&)> f)
    {
        return add([f = std::move(f)](const MouseEvent& e, DispatchPhase ph, const ListenerScope& s,
                       Window& w, App& app) {
            auto* m = std::get_if<MouseMoveEvent>(&e);
            if (m && ph == DispatchPhase::Bubble && s.hovered(w))
                f(*m, w, app);
        });
    }
    Self&& on_scroll_wheel(std::function<void(const ScrollWheelEvent&, Window&, App&)> f)
    {
        return add([f = std::move(f)](const MouseEvent& e, DispatchPhase ph, const ListenerScope& s,
                       Window& w, App& app) {
            auto* m = std::get_if<ScrollWheelEvent>(&e);
            if (m && ph == DispatchPhase::Bubble && s.hovered(w))
                f(*m, w, app);
        });
    }
    /// Press and release of the left button on this element (needs an id), or Enter/Space while
    /// its focus handle is focused.
    Self&& on_click(std::function<void(const ClickEvent&, Window&, App&)> f)
    {
        self().interactivity().clicks.push_back(std::move(f));
        return std::move(self());
    }
    Self&& on_key_down(std::function<void(const KeyDownEvent&, Window&, App&)> f)
    {
        self().interactivity().keys.push_back(
            [f = std::move(f)](const KeyDownEvent& e, DispatchPhase ph, Window& w, App& app) {
                if (ph == DispatchPhase::Bubble)
                    f(e, w, app);
            });
        return std::move(self());
    }
    Self&& capture_key_down(std::function<void(const KeyDownEvent&, Window&, App&)> f)
    {
        self().interactivity().keys.push_back(
            [f = std::move(f)](const KeyDownEvent& e, DispatchPhase ph, Window& w, App& app) {
                if (ph == DispatchPhase::Capture)
                    f(e, w, app);
            });
        return std::move(self());
    }
    template <class A> Self&& on_action(std::function<void(const A&, Window&, App&)> f)
    {
        self().interactivity().actions.emplace_back(
            typeid(A), [f = std::move(f)](const Action& a, DispatchPhase ph, Window& w, App& app) {
                if (ph == DispatchPhase::Bubble)
                    f(static_cast<const A&>(a), w, app);
            });
        return std::move(self());
    }
    /// The same in the capture phase: runs before the focused element handles the action, and
    /// the action goes on to it unless the listener stops propagation.
    template <class A> Self&& capture_action(std::function<void(const A&, Window&, App&)> f)
    {
        self().interactivity().capture_actions.emplace_back(
            typeid(A), [f = std::move(f)](const Action& a, DispatchPhase ph, Window& w, App& app) {
                if (ph == DispatchPhase::Capture)
                    f(static_cast<const A&>(a), w, app);
            });
        return std::move(self());
    }
    Self&& on_modifiers_changed(ModifiersListener f)
    {
        self().interactivity().modifiers.push_back(std::move(f));
        return std::move(self());
    }
    /// Pressing here and moving past the threshold drags `payload`; the ghost is drawn at the
    /// pointer.
    template <class T>
    Self&& on_drag(
        T payload, std::function<AnyElement(const T&, Point offset, Window&, App&)> ghost)
    {
        auto shared = std::make_shared<T>(std::move(payload));
        auto g = std::make_shared<decltype(ghost)>(std::move(ghost));
        return add([shared, g](const MouseEvent& e, DispatchPhase ph, const ListenerScope& s,
                       Window& w, App&) {
            auto* d = std::get_if<MouseDownEvent>(&e);
            if (!d || ph != DispatchPhase::Bubble || d->button != MouseButton::Left
                || !s.hovered(w))
                return;
            Point offset { d->position.x - s.bounds.origin.x, d->position.y - s.bounds.origin.y };
            ActiveDrag drag { *shared, typeid(T), {}, offset, false,
                [shared](App& a) { a.start_drag(*shared); } };
            if (*g)
                drag.ghost = [shared, g, offset](
                                 Window& win, App& app) { return (*g)(*shared, offset, win, app); };
            w.arm_drag(std::move(drag), d->position);
        });
    }
    /// Called for every pointer move of a T drag, wherever the pointer is.
    template <class T>
    Self&& on_drag_move(std::function<void(const DragMoveEvent<T>&, Window&, App&)> f)
    {
        return add([f = std::move(f)](const MouseEvent& e, DispatchPhase ph, const ListenerScope& s,
                       Window& w, App& app) {
            auto* m = std::get_if<MouseMoveEvent>(&e);
            const T* p = w.template active_drag_payload<T>();
            if (m && p && ph == DispatchPhase::Bubble)
                f(DragMoveEvent<T> { m->position, s.bounds, *p }, w, app);
        });
    }
    /// The topmost hovered element accepting T receives the drop.
    template <class T> Self&& on_drop(std::function<void(const T&, Window&, App&)> f)
    {
        return add([f = std::move(f)](const MouseEvent& e, DispatchPhase ph, const ListenerScope& s,
                       Window& w, App& app) {
            const T* p = w.template active_drag_payload<T>();
            if (!p || !std::holds_alternative<MouseUpEvent>(e) || ph != DispatchPhase::Bubble
                || !s.hovered(w))
                return;
            f(*p, w, app);
            app.stop_propagation();
        });
    }

private:
    Self& self() { return static_cast<Self&>(*this); }
    Self&& add(ElementMouseListener l)
    {
        self().interactivity().mouse.push_back(std::move(l));
        return std::move(self());
    }
};

} // namespace ui
