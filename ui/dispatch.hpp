#pragma once

// Input events and the per-frame dispatch tables a window fills while it paints: window-level
// mouse listeners (capture then bubble), the key dispatch tree (key contexts, focus, key and
// action listeners), tab stops and the focused input handler. Events always run against the
// tables of the last painted frame. Threading: UI thread only.

#include "ui/action.hpp"
#include "ui/element.hpp"
#include "ui/focus.hpp"
#include "ui/geometry.hpp"
#include "ui/keystroke.hpp"
#include "ui/subscription.hpp"

#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

namespace ui {

class App;
class Window;

enum class MouseButton : std::uint8_t { Left, Middle, Right };
enum class DispatchPhase : std::uint8_t { Capture, Bubble };

struct MouseDownEvent {
    MouseButton button = MouseButton::Left;
    Point position;
    Modifiers modifiers;
    int click_count = 1;
};
struct MouseUpEvent {
    MouseButton button = MouseButton::Left;
    Point position;
    Modifiers modifiers;
    int click_count = 1;
};
struct MouseMoveEvent {
    Point position;
    std::optional<MouseButton> pressed_button;
    Modifiers modifiers;
};
/// Touchpads scroll in pixels, wheels in lines (one notch = one line).
struct ScrollWheelEvent {
    Point position;
    Point delta;
    bool lines = false;
    Modifiers modifiers;
    Point pixel_delta(float line_height) const
    {
        return lines ? Point { delta.x * line_height, delta.y * line_height } : delta;
    }
};
struct ClickEvent {
    Point position;
    int click_count = 1;
    Modifiers modifiers;
    bool keyboard = false; // Enter or Space on a focused clickable element
};
struct KeyDownEvent {
    Keystroke keystroke;
    bool is_held = false;
};
struct KeyUpEvent {
    Keystroke keystroke;
};
struct ModifiersChangedEvent {
    Modifiers modifiers;
};
/// Files dragged in from the desktop arrive as this drag payload.
struct ExternalPaths {
    std::vector<std::filesystem::path> paths;
};
template <class T> struct DragMoveEvent {
    Point position;
    Bounds bounds; // of the element that listens
    const T& payload;
};

using MouseEvent = std::variant<MouseDownEvent, MouseUpEvent, MouseMoveEvent, ScrollWheelEvent>;
inline Point position_of(const MouseEvent& e)
{
    return std::visit([](const auto& v) { return v.position; }, e);
}

/// A range of UTF-16 code units.
struct Range16 {
    std::size_t start = 0, end = 0;
    bool empty() const { return start == end; }
    bool operator==(const Range16&) const = default;
};
struct Utf16Selection {
    Range16 range;
    bool reversed = false;
};

/// What a focused text element offers the input method. Every offset is in UTF-16 code units.
class InputHandler {
public:
    virtual ~InputHandler() = default;
    virtual std::optional<Utf16Selection> selected_text_range() = 0;
    virtual std::optional<Range16> marked_text_range() = 0;
    virtual std::optional<std::string> text_for_range(Range16 range, Range16& adjusted) = 0;
    /// Replaces the range (the marked text, else the selection, when none is given) with text.
    virtual void replace_text_in_range(std::optional<Range16> range, std::string_view text) = 0;
    /// Replaces like replace_text_in_range and marks the new text as pre-edit.
    virtual void replace_and_mark_text_in_range(
        std::optional<Range16> range, std::string_view text, std::optional<Range16> new_selection)
        = 0;
    virtual void unmark_text() = 0;
    virtual std::optional<Bounds> bounds_for_range(Range16 range) = 0;
    virtual std::optional<std::size_t> character_index_for_point(Point p) = 0;
    virtual bool accepts_text_input() { return true; }
};

using MouseListener = std::function<void(const MouseEvent&, DispatchPhase, Window&, App&)>;
using KeyListener = std::function<void(const KeyDownEvent&, DispatchPhase, Window&, App&)>;
using ActionListener = std::function<void(const Action&, DispatchPhase, Window&, App&)>;
using ModifiersListener = std::function<void(const ModifiersChangedEvent&, Window&, App&)>;

/// One element on the key dispatch tree.
struct DispatchNode {
    int parent = -1;
    std::string key_context;
    FocusId focus = 0;
    std::vector<KeyListener> key_listeners;
    std::vector<std::pair<std::type_index, ActionListener>> action_listeners;
    /// Listeners of the capture phase only: the bubble phase never counts them as handling.
    std::vector<std::pair<std::type_index, ActionListener>> capture_action_listeners;
    std::vector<ModifiersListener> modifiers_listeners;
};

/// An open menu or popover painted in a frame: it owns the keyboard while it shows (see
/// Window::dispatch_key_down). Its rows are the clickable elements with ids painted inside it.
struct MenuScope {
    struct Row {
        std::string id; // global element id
        std::function<void(Window&, App&)> press;
    };
    std::function<void(Window&, App&)> dismiss;
    std::vector<Row> rows;
    // The dispatch nodes painted inside it: a focus among them (a picker's filter field) keeps
    // its typing.
    std::size_t first_node = 0, end_node = 0;
};

/// The tables one frame fills while painting.
class FrameDispatch {
public:
    void clear();
    std::vector<MouseListener> mouse_listeners;
    std::vector<DispatchNode> nodes;
    std::vector<int> stack;
    /// A tab stop, the focus trap and the choice it was painted in (0: none).
    struct TabStop {
        FocusHandle focus;
        int trap = 0;
        int choice = 0;
    };
    std::vector<TabStop> focusables; // in paint order
    /// Focus handles of clickable elements, which Enter and Space press while focused.
    std::vector<FocusId> pressable;
    std::unique_ptr<InputHandler> input_handler;
    FocusId input_focus = 0;

    void add_tab_stop(const FocusHandle& h)
    {
        focusables.push_back(
            { h, traps.empty() ? 0 : traps.back(), choices.empty() ? 0 : choices.back() });
    }
    /// An element whose stops make one choice (Div::choice), painted in the frame.
    void push_choice() { choices.push_back(++choice_count); }
    void pop_choice() { choices.pop_back(); }
    /// The stops of the choice that holds `focused`, in paint order; empty when it is in none.
    std::vector<FocusHandle> choice_of(FocusId focused) const;
    /// A focus trap painted in the frame: the element id path it was painted under and its
    /// place among the traps of that path (which tell it from frame to frame), its number in
    /// the frame and the dispatch nodes painted inside it.
    struct TrapScope {
        std::string path;
        int ordinal = 0;
        int number = 0;
        std::size_t first_node = 0, end_node = 0;
        bool same_trap(const TrapScope& o) const { return ordinal == o.ordinal && path == o.path; }
    };
    std::vector<TrapScope> trap_scopes; // in paint order
    void push_trap(std::string_view path);
    void pop_trap();
    /// Whether an element with the focus handle was drawn in the frame (a stop culled outside
    /// its scroll container counts).
    bool painted(FocusId focus) const;
    /// Whether it was drawn inside the trap.
    bool inside(const TrapScope& trap, FocusId focus) const;
    /// The stops Tab cycles through: the trap holding the focus, else the last trap painted,
    /// else every stop; ordered by tab index, then paint order.
    std::vector<FocusHandle> tab_order(FocusId focused) const;

    int current() const { return stack.empty() ? -1 : stack.back(); }
    void push_node(std::string key_context, FocusId focus);
    void pop_node() { stack.pop_back(); }
    DispatchNode* current_node()
    {
        return stack.empty() ? nullptr : &nodes[std::size_t(stack.back())];
    }
    /// Nodes from the root to the node tracking `focus`; the first root alone when it was not
    /// painted.
    std::vector<int> focus_path(FocusId focus) const;

    /// Menus in paint order: the last one lies on top and takes the keys.
    std::vector<MenuScope> menus;
    void push_menu(std::function<void(Window&, App&)> dismiss)
    {
        // A menu inside a menu (a submenu beside its menu in one container) is part of it.
        if (!menu_stack.empty()) {
            MenuScope& outer = menus[menu_stack.back()];
            if (!outer.dismiss)
                outer.dismiss = std::move(dismiss);
            menu_stack.push_back(menu_stack.back());
            return;
        }
        MenuScope m;
        m.dismiss = std::move(dismiss);
        m.first_node = nodes.size();
        menus.push_back(std::move(m));
        menu_stack.push_back(menus.size() - 1);
    }
    void pop_menu()
    {
        menus[menu_stack.back()].end_node = nodes.size();
        menu_stack.pop_back();
    }
    bool in_menu() const { return !menu_stack.empty(); }
    void add_menu_row(std::string id, std::function<void(Window&, App&)> press)
    {
        menus[menu_stack.back()].rows.push_back({ std::move(id), std::move(press) });
    }

private:
    std::vector<std::size_t> menu_stack;
    std::vector<int> traps;
    std::vector<std::size_t> open_scopes; // indices into trap_scopes
    int trap_count = 0;
    std::vector<int> choices;
    int choice_count = 0;
};

/// An active drag: a typed payload, its ghost (drawn at the pointer in the source window) and
/// where in the ghost the pointer holds it.
struct ActiveDrag {
    std::any payload;
    std::type_index type = typeid(void);
    std::function<AnyElement(Window&, App&)> ghost; // empty: no ghost
    Point grab_offset; // pointer position inside the ghost
    bool external = false; // files from the desktop
    std::function<void(App&)> publish; // makes the payload the app's drag in progress
};

/// App-wide keystroke interceptors run before any element sees a key; one that calls
/// app.stop_propagation() consumes it.
using KeystrokeInterceptor = std::function<void(const KeyDownEvent&, Window&, App&)>;
Subscription intercept_keystrokes(App& app, KeystrokeInterceptor f);

} // namespace ui
