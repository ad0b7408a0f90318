// Mouse, key, action and drag dispatch of a window against the tables of its last frame.

#include "ui/dispatch.hpp"

#include "ui/overlay.hpp"
#include "ui/window.hpp"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

    // Holds the app-wide interceptors in registration order. Cancelling one only clears its active
    // flag; the entry itself leaves the list at a later key press, in dispatch_key_down. The
    // shared ownership keeps an entry's function alive while a copy of the list is being walked.
    struct KeystrokeInterceptors {
        struct Entry {
            bool active = true;
            KeystrokeInterceptor fn;
        };
        std::vector<std::shared_ptr<Entry>> list;
    };

    float distance(Point a, Point b)
    {
        // Straight-line distance, so 3 across and 4 down is 5, which is already outside the
        // double-click radius of 4.
        return std::hypot(a.x - b.x, a.y - b.y);
    }

} // namespace

// Empties every table and restarts the trap and choice numbers, so those numbers mean something
// only within one frame. Indices and references into the tables end here too, which is why
// handlers that may cause a redraw are copied before they are called.
void FrameDispatch::clear()
{
    mouse_listeners.clear();
    nodes.clear();
    stack.clear();
    focusables.clear();
    pressable.clear();
    traps.clear();
    trap_scopes.clear();
    open_scopes.clear();
    trap_count = 0;
    choices.clear();
    choice_count = 0;
    menus.clear();
    menu_stack.clear();
    input_handler.reset();
    input_focus = 0;
}

void FrameDispatch::push_trap(std::string_view path)
{
    // Numbers start at 1 because 0 stands for "no trap" in a tab stop.
    traps.push_back(++trap_count);
    // The node range starts out empty and gets its real end in pop_trap. Earlier traps with the
    // same path raise the ordinal, so the third trap under one path gets ordinal 2.
    TrapScope scope { std::string(path), 0, trap_count, nodes.size(), nodes.size() };
    for (const auto& t : trap_scopes)
        if (t.path == scope.path)
            ++scope.ordinal;
    // An index is kept rather than a pointer, since a trap pushed inside this one may reallocate
    // trap_scopes.
    open_scopes.push_back(trap_scopes.size());
    trap_scopes.push_back(std::move(scope));
}

// Must pair with push_trap, innermost first. A trap opened at 5 nodes that painted 3 more ends
// with the half-open range 5 to 8.
void FrameDispatch::pop_trap()
{
    traps.pop_back();
    trap_scopes[open_scopes.back()].end_node = nodes.size();
    open_scopes.pop_back();
}

bool FrameDispatch::painted(FocusId focus) const
{
    // Both tables are searched because a stop can be listed without having a dispatch node. Focus
    // 0 means nothing is focused and never counts as painted.
    return focus != 0
        && (std::any_of(nodes.begin(), nodes.end(), [&](auto& n) { return n.focus == focus; })
            || std::any_of(focusables.begin(), focusables.end(),
                [&](auto& stop) { return stop.focus.id() == focus; }));
}

bool FrameDispatch::inside(const TrapScope& trap, FocusId focus) const
{
    for (std::size_t n = trap.first_node; n < trap.end_node && n < nodes.size(); ++n)
        if (nodes[n].focus == focus)
            return true;
    // A stop carries the number of its innermost trap only, so this finds stops without a node
    // painted directly in the trap. Stops of a nested trap are found through the node range above.
    return std::any_of(focusables.begin(), focusables.end(),
        [&](auto& stop) { return stop.trap == trap.number && stop.focus.id() == focus; });
}

void FrameDispatch::push_node(std::string key_context, FocusId focus)
{
    DispatchNode n;
    // Read before the push below, while the stack still ends at the enclosing node. A parent's
    // index is therefore always lower than its child's, so climbing the parents ends at a root
    // with -1.
    n.parent = current();
    n.key_context = std::move(key_context);
    n.focus = focus;
    nodes.push_back(std::move(n));
    // The stack holds indices because growing the node vector moves the nodes.
    stack.push_back(int(nodes.size() - 1));
}

std::vector<int> FrameDispatch::focus_path(FocusId focus) const
{
    std::vector<int> path;
    for (std::size_t i = 0; focus != 0 && i < nodes.size(); ++i) {
        if (nodes[i].focus != focus)
            continue;
        // Climbs from the first node painted with this focus. If node 5 has parent 2 and that has
        // parent 0, this collects 5, 2, 0 and the reversal gives 0, 2, 5: root first, as the
        // capture phase needs it.
        for (int n = int(i); n >= 0; n = nodes[std::size_t(n)].parent)
            path.push_back(n);
        std::reverse(path.begin(), path.end());
        return path;
    }
    // Nothing focused (or the focused element was not drawn): keys go to the root.
    if (!nodes.empty())
        path.push_back(0);
    return path;
}

Subscription intercept_keystrokes(App& app, KeystrokeInterceptor f)
{
    auto entry = std::make_shared<KeystrokeInterceptors::Entry>();
    entry->fn = std::move(f);
    app.default_global<KeystrokeInterceptors>().list.push_back(entry);
    // The subscription holds the entry weakly, so it does not keep the function alive once the
    // list has dropped it. Cancelling touches only the flag, never the list, and so can happen
    // while interceptors run.
    std::weak_ptr<KeystrokeInterceptors::Entry> weak = entry;
    return Subscription([weak] {
        if (auto e = weak.lock())
            e->active = false;
    });
}

// Takes the event by value because the click count and held button are filled in before any
// listener sees it. The window's own press and drag state is updated first, then the listeners
// run, then a release cleans up.
void Window::dispatch_mouse(MouseEvent e)
{
    app_.update([&](App& app) {
        Point p = position_of(e);
        set_mouse_position(p);
        if (auto* down = std::get_if<MouseDownEvent>(&e)) {
            Instant now = app.now();
            // Each press is compared with the one just before it, not with the first of the
            // series. Presses at x = 0, 3 and 6 in quick succession therefore count 1, 2, 3,
            // though the last is 6 away from the first.
            bool repeat = last_down_.count > 0 && last_down_.button == down->button
                && now - last_down_.at <= double_click_interval
                && distance(last_down_.position, p) <= 4;
            last_down_ = { now, p, down->button, repeat ? last_down_.count + 1 : 1 };
            down->click_count = last_down_.count;
            pressed_ = down->button;
            modifiers_ = down->modifiers;
            // Every press opens a new claim on the focus; the first listener to call claim_focus
            // takes it.
            focus_claimed_ = false;
        } else if (auto* up = std::get_if<MouseUpEvent>(&e)) {
            // The release repeats the count of its press, and reports at least 1 when no press was
            // recorded.
            up->click_count = std::max(1, last_down_.count);
            pressed_.reset();
        } else if (auto* move = std::get_if<MouseMoveEvent>(&e)) {
            // A move that names no button gets the one still held from the last press. Files
            // dragged from the desktop are left out, as no press in this window began them.
            if (!move->pressed_button && pressed_ && !(drag_ && drag_->external))
                move->pressed_button = pressed_;
            // A drag starts once the held pointer leaves the threshold; the press no longer clicks.
            if (armed_drag_ && pressed_ == MouseButton::Left
                && distance(armed_at_, p) > drag_threshold) {
                drag_ = std::move(armed_drag_);
                // A moved-from optional still holds a value, so without the reset the next move
                // would start the drag again.
                armed_drag_.reset();
                pressed_clicks_.clear();
                if (drag_->publish)
                    drag_->publish(app);
            }
            // The ghost is drawn at the pointer, so each move during a drag needs a new frame.
            if (drag_)
                refresh();
        }
        // The listeners are walked in the live table, not in a copy. Once the frame number
        // changes, the table may hold other listeners, so both loops stop.
        std::uint64_t frame = frame_;
        auto& ls = dispatch_.mouse_listeners;
        // Clears a stop left from an earlier event, which would otherwise silence this one.
        app.propagate();
        for (std::size_t i = 0; i < ls.size() && app.propagating() && frame == frame_; ++i)
            ls[i](e, DispatchPhase::Capture, *this, app);
        // Bubble runs in reverse paint order, so what was painted last, on top, answers first:
        // with three listeners, capture visits 0, 1, 2 and bubble 2, 1, 0. A stop during capture
        // skips this loop entirely.
        for (std::size_t i = ls.size(); i-- > 0 && app.propagating() && frame == frame_;)
            ls[i](e, DispatchPhase::Bubble, *this, app);
        app.propagate();
        // Done after the listeners, so that a drop target still finds the drag while it handles
        // the release. It also runs when a listener stopped the event.
        if (std::holds_alternative<MouseUpEvent>(e)) {
            if (drag_)
                finish_drag();
            armed_drag_.reset();
            pressed_clicks_.clear();
        }
    });
}

// Key contexts from the root down to the focus; nodes without one are left out.
std::vector<std::string> Window::context_path() const
{
    std::vector<std::string> out;
    for (int n : dispatch_.focus_path(focused_))
        if (auto& c = dispatch_.nodes[std::size_t(n)].key_context; !c.empty())
            out.push_back(c);
    return out;
}

namespace {

    // Capture runs root to focus, bubble focus to root; a bubble listener of the type handles the
    // action.
    bool dispatch_action_on(
        const std::vector<int>& path, FrameDispatch& d, const Action& a, Window& w, App& app)
    {
        app.propagate();
        for (int n : path)
            for (auto& [type, fn] : d.nodes[std::size_t(n)].capture_action_listeners)
                if (type == a.type()) {
                    // A capture listener does not end the action by running. Only stopping
                    // propagation does, and the flag is then set back for the next event.
                    fn(a, DispatchPhase::Capture, w, app);
                    if (!app.propagating())
                        return app.propagate(), true;
                }
        for (auto it = path.rbegin(); it != path.rend(); ++it)
            for (auto& [type, fn] : d.nodes[std::size_t(*it)].action_listeners)
                if (type == a.type()) {
                    // The first matching listener nearest the focus ends the search, whether or
                    // not it stops propagation. Without any match the action goes to the app's own
                    // handlers.
                    fn(a, DispatchPhase::Bubble, w, app);
                    app.propagate();
                    return true;
                }
        return app.dispatch_app_action(a);
    }

} // namespace

bool Window::dispatch_action(const Action& a)
{
    return app_.update([&](App& app) {
        return dispatch_action_on(dispatch_.focus_path(focused_), dispatch_, a, *this, app);
    });
}

// Offers the key in a fixed order: open menu, interceptors, capture listeners, key bindings,
// arrows within a choice, bubble listeners, and last text input. True means one of them consumed
// it.
bool Window::dispatch_key_down(const Keystroke& k, bool held)
{
    // Keys run against the tables of the last frame: after a move of the focus (Tab, or a page
    // that focused a field), or a change not drawn yet (a key that showed another page), that
    // frame does not hold the listeners and input handler of what the window now shows, so a
    // frame is drawn first: text typed quickly after Tab is not lost, and text typed right
    // behind a key that hid a terminal does not reach it.
    if ((focus_moved_ || dirty_) && root_ && !in_frame_ && !app_.in_update())
        draw();
    return app_.update([&](App& app) -> bool {
        KeyDownEvent ev { k, held };
        modifiers_ = k.modifiers;
        app.propagate();
        // An open menu takes the keyboard before anything behind it sees the key.
        if (!dispatch_.menus.empty() && dispatch_menu_key(k, app))
            return true;
        if (auto* ic = app.try_global<KeystrokeInterceptors>()) {
            std::erase_if(ic->list, [](auto& e) { return !e->active; });
            // Walks a copy, so an interceptor may add others or cancel itself; one added now first
            // runs at the next key.
            auto list = ic->list;
            for (auto& e : list) {
                // An interceptor earlier in this loop may have cancelled this one.
                if (!e->active)
                    continue;
                e->fn(ev, *this, app);
                if (!app.propagating())
                    return app.propagate(), true;
            }
        }
        std::vector<int> path = dispatch_.focus_path(focused_);
        std::uint64_t frame = frame_;
        // The path holds indices into the tables of this frame. If a listener caused a new frame,
        // they no longer fit, so the key counts as consumed.
        auto stopped = [&] { return !app.propagating() || frame != frame_; };
        for (int n : path) {
            for (auto& l : dispatch_.nodes[std::size_t(n)].key_listeners) {
                l(ev, DispatchPhase::Capture, *this, app);
                if (stopped())
                    return app.propagate(), true;
            }
        }
        std::vector<std::string> contexts;
        for (int n : path)
            if (auto& c = dispatch_.nodes[std::size_t(n)].key_context; !c.empty())
                contexts.push_back(c);
        if (const Action* bound = app.keymap().match(k, contexts)) {
            auto action = bound->boxed_clone(); // the keymap may be rebuilt by the handler
            if (dispatch_action_on(path, dispatch_, *action, *this, app))
                return true;
            // Nothing handled the action, but the tables changed on the way, so the path cannot be
            // used for the steps below.
            if (frame != frame_)
                return true;
        }
        // The arrows move within the choice that holds the focus, before its containers see them.
        if (step_in_choice(k))
            return true;
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            for (auto& l : dispatch_.nodes[std::size_t(*it)].key_listeners) {
                l(ev, DispatchPhase::Bubble, *this, app);
                if (stopped())
                    return app.propagate(), true;
            }
        }
        // Shift is not tested, because it takes part in ordinary typing such as capitals. Control,
        // Alt and the platform key mark a chord, which inserts no text.
        if (k.key_char && !k.key_char->empty() && !k.modifiers.control && !k.modifiers.platform
            && !k.modifiers.alt) {
            if (InputHandler* h = input_handler(); h && h->accepts_text_input()) {
                h->replace_text_in_range(std::nullopt, *k.key_char);
                return true;
            }
        }
        return false;
    });
}

// Returns true when the menu consumed the key and false when it should go on as if no menu were
// open. The caller has checked that a menu exists.
bool Window::dispatch_menu_key(const Keystroke& k, App& app)
{
    MenuScope& menu = dispatch_.menus.back();
    const Modifiers& m = k.modifiers;
    const bool bare = !m.control && !m.alt && !m.platform && !m.function;
    bool focus_inside = false;
    for (std::size_t n = menu.first_node; n < menu.end_node && n < dispatch_.nodes.size(); ++n)
        if (focused_ != 0 && dispatch_.nodes[n].focus == focused_)
            focus_inside = true;
    // A focus inside the menu (a picker's filter field) keeps its keys: the picker answers them.
    if (focus_inside)
        return false;
    if (k.key == "escape" && bare && !m.shift) {
        menu_highlight_.clear();
        // A menu without a dismissal of its own is closed by the view's Escape.
        if (!menu.dismiss)
            return false;
        auto dismiss = menu.dismiss; // it may close the menu and clear the tables
        dismiss(*this, app);
        refresh();
        return true;
    }
    const auto& rows = menu.rows;
    // The highlight is remembered by row id, not by position. If no row of this frame has that id,
    // nothing counts as highlighted.
    auto at = std::find_if(
        rows.begin(), rows.end(), [&](const MenuScope::Row& r) { return r.id == menu_highlight_; });
    const bool highlighted = at != rows.end();
    const std::string& key = k.key;
    int step = 0;
    if (bare && !m.shift && key == "down")
        step = 1;
    else if (bare && !m.shift && key == "up")
        step = -1;
    else if (bare && key == "tab")
        step = m.shift ? -1 : 1;
    if (step != 0 || (bare && !m.shift && (key == "home" || key == "end"))) {
        // A menu without rows still consumes the key, and the modulo below needs a count above
        // zero.
        if (rows.empty())
            return true;
        std::size_t next = 0;
        const std::size_t count = rows.size();
        if (key == "end")
            next = count - 1;
        else if (key == "home")
            next = 0;
        else if (!highlighted)
            next = step > 0 ? 0 : count - 1;
        else {
            const auto idx = std::size_t(at - rows.begin());
            // Wraps at both ends. With 3 rows, up from row 0 gives (0 + 3 - 1) % 3 = 2; adding the
            // count first keeps the unsigned value from going below zero.
            next = step > 0 ? (idx + 1) % count : (idx + count - 1) % count;
        }
        set_menu_highlight(rows[next].id);
        return true;
    }
    if (bare && !m.shift && (key == "enter" || key == "space")) {
        if (highlighted) {
            auto press = at->press; // the press may close the menu and clear the tables
            menu_highlight_.clear();
            press(*this, app);
            refresh();
            return true;
        }
        // Without a highlighted row the key is consumed and presses nothing.
        return true;
    }
    // A chord bound to an action that reaches past menus (Quit) goes on as if no menu were open.
    if (const Action* bound = app.keymap().match(k, {}); bound && app.passes_menus(*bound)) {
        menu_highlight_.clear();
        return false;
    }
    // Every other key stays with the menu: nothing behind it sees it.
    return true;
}

void Window::dispatch_modifiers_changed(Modifiers m)
{
    if (m == modifiers_)
        return;
    modifiers_ = m;
    app_.update([&](App& app) {
        ModifiersChangedEvent ev { m };
        // Goes to every node in the frame, not just the focused path, and cannot be stopped.
        for (auto& n : dispatch_.nodes)
            for (auto& l : n.modifiers_listeners)
                l(ev, *this, app);
    });
}

void Window::handle_input(const FocusHandle& h, std::unique_ptr<InputHandler> handler)
{
    // Only the focused element supplies the handler, so the others can call this on every paint
    // without effect.
    if (!is_focused(h) || repainting_)
        return;
    dispatch_.input_handler = std::move(handler);
    dispatch_.input_focus = h.id();
}

InputHandler* Window::input_handler()
{
    // The focus may move after the frame was painted. The handler then belongs to an element that
    // has lost the focus, and is withheld until a frame supplies a new one.
    return dispatch_.input_handler && dispatch_.input_focus == focused_
        ? dispatch_.input_handler.get()
        : nullptr;
}

std::vector<FocusHandle> FrameDispatch::tab_order(FocusId focused) const
{
    int trap = 0;
    for (const auto& stop : focusables)
        if (stop.trap != 0 && (trap == 0 || stop.trap > trap))
            trap = stop.trap; // the last trap painted lies on top
    // The trap that holds the focus overrides the topmost one chosen above.
    for (const auto& stop : focusables)
        if (stop.focus.id() == focused && stop.trap != 0)
            trap = stop.trap;
    std::vector<FocusHandle> stops;
    // A handle painted more than once counts once, at its first place.
    for (const auto& stop : focusables)
        if (stop.focus.tab_stop() && (trap == 0 || stop.trap == trap)
            && std::none_of(stops.begin(), stops.end(), [&](auto& s) { return s == stop.focus; }))
            stops.push_back(stop.focus);
    // The sort must be stable to keep paint order among equal indices: A, B, C with tab indices 1,
    // 0, 1 become B, A, C.
    std::stable_sort(
        stops.begin(), stops.end(), [](auto& a, auto& b) { return a.tab_index() < b.tab_index(); });
    return stops;
}

std::vector<FocusHandle> FrameDispatch::choice_of(FocusId focused) const
{
    int choice = 0;
    for (const auto& stop : focusables)
        if (focused != 0 && stop.focus.id() == focused && stop.choice != 0)
            choice = stop.choice;
    std::vector<FocusHandle> stops;
    if (choice == 0)
        return stops;
    // Kept in paint order; unlike in tab_order, the tab index plays no part.
    for (const auto& stop : focusables)
        if (stop.choice == choice && stop.focus.tab_stop()
            && std::none_of(stops.begin(), stops.end(), [&](auto& s) { return s == stop.focus; }))
            stops.push_back(stop.focus);
    return stops;
}

bool Window::step_in_choice(const Keystroke& k)
{
    if (k.modifiers.any())
        return false;
    const int step = k.key == "right" || k.key == "down" ? 1
        : k.key == "left" || k.key == "up"               ? -1
                                                         : 0;
    if (step == 0)
        return false;
    auto stops = dispatch_.choice_of(focused_);
    auto at = std::find_if(stops.begin(), stops.end(), [&](auto& h) { return h.id() == focused_; });
    // The focus is in no choice, or is not a tab stop itself. The arrow key then goes on to the
    // bubble listeners.
    if (at == stops.end())
        return false;
    const auto count = stops.size();
    const auto i = std::size_t(at - stops.begin());
    // Wraps like the menu rows. In a choice with a single stop the focus stays put, and the key is
    // still consumed.
    focus(stops[step > 0 ? (i + 1) % count : (i + count - 1) % count]);
    return true;
}

bool Window::focused_is_pressable() const
{
    return focused_ != 0
        && std::find(dispatch_.pressable.begin(), dispatch_.pressable.end(), focused_)
        != dispatch_.pressable.end();
}

FocusId Window::tab_origin(const std::vector<FocusHandle>& stops) const
{
    auto is = [&](FocusId id) {
        return std::any_of(stops.begin(), stops.end(), [&](auto& h) { return h.id() == id; });
    };
    // Resting on something that is no stop, Tab goes on from the stop that had the focus last.
    return is(focused_) || !is(last_stop_) ? focused_ : last_stop_;
}

void Window::focus_next()
{
    auto stops = dispatch_.tab_order(focused_);
    if (stops.empty())
        return;
    const FocusId from = tab_origin(stops);
    auto it = std::find_if(stops.begin(), stops.end(), [&](auto& h) { return h.id() == from; });
    // Past the last stop, or from an unknown origin, Tab goes to the first one.
    focus(it == stops.end() || std::next(it) == stops.end() ? stops.front() : *std::next(it));
}

void Window::focus_prev()
{
    auto stops = dispatch_.tab_order(focused_);
    if (stops.empty())
        return;
    const FocusId from = tab_origin(stops);
    auto it = std::find_if(stops.begin(), stops.end(), [&](auto& h) { return h.id() == from; });
    // The mirror of focus_next: before the first stop, or from an unknown origin, it goes to the
    // last one.
    focus(it == stops.end() || it == stops.begin() ? stops.back() : *std::prev(it));
}

void Window::claim_focus(const FocusHandle& h)
{
    // Bubble listeners run topmost first, so the frontmost element to claim the press keeps the
    // focus and those behind it cannot take it. The next press reopens the claim.
    if (focus_claimed_)
        return;
    focus_claimed_ = true;
    focus(h);
}

// Forgets a held press without sending a release to the listeners: no click follows and a drag
// begun here ends. A drag of desktop files has its own enter and leave calls and is not ended.
void Window::reset_pointer_press()
{
    if (!pressed_)
        return;
    pressed_.reset();
    armed_drag_.reset();
    pressed_clicks_.clear();
    if (drag_ && !drag_->external)
        finish_drag();
}

void Window::arm_drag(ActiveDrag d, Point press)
{
    if (armed_drag_ || drag_)
        return; // the frontmost source under the pointer wins
    armed_drag_ = std::move(d);
    // The threshold is measured from the press, not from the last move, so a slow drag starts as
    // well.
    armed_at_ = press;
}

// Ends the drag in the window and in the app together, then redraws so that the ghost disappears.
void Window::finish_drag()
{
    drag_.reset();
    app_.end_drag();
    refresh();
}

void Window::prepaint_drag_ghost(App& app)
{
    if (!drag_ || !drag_->ghost)
        return;
    // Shifts the ghost so that the pointer stays where it took hold: pointer (200, 120) with grab
    // offset (15, 10) puts the ghost at (185, 110).
    Point at { mouse_.x - drag_->grab_offset.x, mouse_.y - drag_->grab_offset.y };
    defer_draw(std::make_unique<Floating>(drag_->ghost(*this, app), at), {}, 1 << 20);
}

void Window::external_drag_enter(std::vector<std::filesystem::path> paths, Point p)
{
    ExternalPaths payload { std::move(paths) };
    // Must come before the payload is moved into the window's own drag below. The app already has
    // the drag here, so publish stays empty.
    app_.start_drag(payload);
    drag_ = ActiveDrag { std::move(payload), typeid(ExternalPaths), {}, {}, true, {} };
    pressed_.reset();
    // Sends a move at once, so that the element under the entry point can react before the pointer
    // moves again.
    dispatch_mouse(MouseMoveEvent { p, std::nullopt, modifiers_ });
}

void Window::external_drag_move(Point p)
{
    if (drag_ && drag_->external)
        dispatch_mouse(MouseMoveEvent { p, std::nullopt, modifiers_ });
}

void Window::external_drop(Point p)
{
    if (!drag_ || !drag_->external)
        return;
    // Drops through an ordinary left release, so targets need no separate path for desktop files;
    // dispatch_mouse then ends the drag.
    dispatch_mouse(MouseUpEvent { MouseButton::Left, p, modifiers_, 1 });
}

void Window::external_drag_leave()
{
    // Does nothing after a completed drop, since the release has already cleared the drag.
    if (drag_ && drag_->external)
        finish_drag();
}

bool Window::should_close()
{
    // Without a callback nothing can object, and the window may close.
    if (!should_close_)
        return true;
    return app_.update([&](App& app) { return should_close_(*this, app); });
}

} // namespace ui
