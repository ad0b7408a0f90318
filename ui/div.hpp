#pragma once

// div(): the container element. Block flow unless flex() is set; children, ids, hover, group
// hover and focus styles, scrolling, tooltips and the after-layout callback of its children.
// Threading: UI thread only.

#include "ui/detail/pool.hpp"
#include "ui/element.hpp"
#include "ui/focus.hpp"
#include "ui/interactive.hpp"
#include "ui/scroll_handle.hpp"
#include "ui/style.hpp"
#include "ui/window.hpp"

#include <functional>
#include <span>
#include <typeindex>

namespace ui {

class AnyView;

class Div : public Element, public StyleMethods<Div>, public InteractiveMethods<Div> {
public:
    UI_POOLED(Div)
    Div() = default;
    Div(Div&&) noexcept = default;
    // `d = std::move(d).child(...)` assigns a Div to itself: a defaulted move would empty it.
    Div& operator=(Div&& o) noexcept
    {
        if (this != &o) {
            style_ = std::move(o.style_);
            x_ = std::move(o.x_);
            children_ = std::move(o.children_);
            refined_ = std::move(o.refined_);
            hitbox_ = std::move(o.hitbox_);
            layout_id_ = o.layout_id_;
            has_hitbox_ = o.has_hitbox_;
        }
        return *this;
    }

    Style& style_ref() { return style_; }
    const Style& style() const { return style_; }
    Interactivity& interactivity() { return x().ix; }

    Div&& id(ElementId i)
    {
        x().id = std::move(i);
        return std::move(*this);
    }
    /// Names this element as a group whose hover its descendants can react to.
    Div&& group(std::string name)
    {
        x().group = std::move(name);
        return std::move(*this);
    }
    Div&& hover(std::function<void(Style&)> f)
    {
        x().hover = std::move(f);
        return std::move(*this);
    }
    Div&& group_hover(std::string group, std::function<void(Style&)> f)
    {
        x().group_hover.emplace_back(std::move(group), std::move(f));
        return std::move(*this);
    }
    /// A style applied while a drag of a P payload is over this element.
    template <class P> Div&& drag_over(std::function<void(Style&)> f)
    {
        x().drag_over.emplace_back(typeid(P), std::move(f));
        return std::move(*this);
    }
    Div&& focus(std::function<void(Style&)> f)
    {
        x().focus_style = std::move(f);
        return std::move(*this);
    }
    /// The focus style, applied while `has_focus` holds, for an element that takes no focus of
    /// its own: the frame drawn around a field shows the field's focus.
    Div&& focus_when(
        std::function<bool(const Window&, const App&)> has_focus, std::function<void(Style&)> f)
    {
        x().focus_test = std::move(has_focus);
        x().focus_style = std::move(f);
        return std::move(*this);
    }
    Div&& track_focus(FocusHandle h)
    {
        x().focus = std::move(h);
        return std::move(*this);
    }
    /// Makes this element (which needs an id) a stop of Tab and Shift+Tab: it keeps a focus
    /// handle in its element state, and when it also clicks, Enter and Space press it while it
    /// has the focus. A mouse press does not move the focus to it. Stops are visited by `index`,
    /// then in paint order.
    Div&& tab_stop(int index = 0)
    {
        x().tab_stop = index;
        return std::move(*this);
    }
    /// Keeps Tab and Shift+Tab among the tab stops inside this element while one of them has the
    /// focus, and moves a focus from outside into them: a modal dialog's fields and buttons.
    /// When it is no longer drawn, the focus goes back to the element that had it as the trap
    /// first showed, unless it moved since to another element that is drawn (the window's root
    /// and the elements it held while the trap showed do not count).
    Div&& focus_trap()
    {
        x().focus_trap = true;
        return std::move(*this);
    }
    /// Makes this element a focus trap in which every clickable element with an id is a tab
    /// stop too, drawn with `ring` while it has the focus: a dialog whose every control Tab
    /// reaches.
    Div&& focus_scope(std::function<void(Style&)> ring)
    {
        x().focus_trap = true;
        x().ring = std::move(ring);
        return std::move(*this);
    }
    /// Makes every clickable element with an id inside a tab stop drawn with `ring` while it has
    /// the focus, as a focus scope does, but keeps no trap: Tab goes on to the stops around it. A
    /// page whose every control Tab reaches.
    Div&& tab_scope(std::function<void(Style&)> ring)
    {
        x().ring = std::move(ring);
        return std::move(*this);
    }
    /// Makes the tab stops inside one choice (the segments of a control, a list of options):
    /// while one of them has the focus, Left and Up move it to the one before, Right and Down to
    /// the one after, wrapping around.
    Div&& choice()
    {
        x().choice = true;
        return std::move(*this);
    }
    /// Marks an open menu or popover: while it is drawn it owns the keyboard. Up, Down, Home,
    /// End, Tab and Shift+Tab move a highlight over its rows (its clickable elements with ids,
    /// shown with their hover style), Enter and Space press the highlighted row, Escape calls
    /// `dismiss`; no other key reaches what lies behind it, but for typing into a field of its
    /// own that has the focus.
    Div&& menu(std::function<void(Window&, App&)> dismiss)
    {
        x().menu_dismiss = std::move(dismiss);
        x().is_menu = true;
        return std::move(*this);
    }
    Div&& key_context(std::string ctx)
    {
        x().key_context = std::move(ctx);
        return std::move(*this);
    }
    Div&& track_scroll(std::shared_ptr<ScrollHandle> h)
    {
        x().scroll = std::move(h);
        return std::move(*this);
    }
    /// Builds the tooltip's view while the element has been hovered for the tooltip delay.
    Div&& tooltip(std::function<AnyView(Window&, App&)> build);
    Div&& on_children_prepainted(std::function<void(std::span<const Bounds>, Window&, App&)> f)
    {
        x().on_children_prepainted = std::move(f);
        return std::move(*this);
    }
    template <class C> Div&& child(C&& c)
    {
        children_.emplace_back(into_element(std::forward<C>(c)));
        return std::move(*this);
    }
    template <class R> Div&& children(R&& range)
    {
        if constexpr (requires { range.size(); })
            children_.reserve(children_.size() + range.size());
        for (auto&& c : range)
            children_.emplace_back(into_element(std::move(c)));
        return std::move(*this);
    }

    const ElementId& element_id() const;
    const std::string& key_context_name() const;

    LayoutId request_layout(Window& w, App& app) override;
    std::any prepaint(Bounds b, Window& w, App& app) override;
    void paint(Bounds b, std::any& st, Window& w, App& app) override;
    void visit_tab_stops(Bounds b, TabStopVisitor& visitor, Window& w, App& app) override;

    static constexpr Duration tooltip_delay = std::chrono::milliseconds(500);

private:
    bool needs_hitbox() const;
    bool clips() const
    {
        return style_.layout.overflow_x != Overflow::Visible
            || style_.layout.overflow_y != Overflow::Visible;
    }
    void prepaint_tooltip(Window& w, App& app);
    /// Inside a focus scope, a clickable element with an id becomes a tab stop of its own.
    void adopt_scope_stop(Window& w);
    /// Registers this element as the open menu of the frame; popped after its children.
    void paint_menu(Bounds b, Window& w);
    /// The handle of this element as a tab stop, made on first use; call with its id pushed.
    FocusHandle stop_focus(Window& w) const;
    /// This scroll container's handle (own or kept in element state); call with its id pushed.
    std::shared_ptr<ScrollHandle> scroll_handle(Window& w) const;
    /// Moves the scroll offset so that the focused element inside comes into view.
    void reveal_focused(Bounds b, Window& w, App& app);
    /// Child bounds in window coordinates from the layout, for a scroll offset.
    Bounds child_box(const ChildSlot& c, Bounds b, Point scroll, Window& w) const;

    // What most elements do not use lives apart, so that plain boxes stay small to build.
    struct Extras {
        UI_POOLED(Extras)
        ElementId id;
        std::optional<std::string> group;
        std::function<void(Style&)> hover, focus_style;
        std::function<bool(const Window&, const App&)> focus_test;
        std::vector<std::pair<std::string, std::function<void(Style&)>>> group_hover;
        std::vector<std::pair<std::type_index, std::function<void(Style&)>>> drag_over;
        FocusHandle focus;
        std::optional<int> tab_stop;
        bool focus_trap = false;
        bool scope_stop = false; // a tab stop because it lies in a focus or tab scope
        bool choice = false;
        bool is_menu = false;
        std::function<void(Window&, App&)> menu_dismiss;
        std::function<void(Style&)> ring; // set: a focus scope or a tab scope
        std::string key_context;
        std::shared_ptr<ScrollHandle> scroll;
        std::shared_ptr<std::function<AnyView(Window&, App&)>> tooltip;
        std::function<void(std::span<const Bounds>, Window&, App&)> on_children_prepainted;
        Interactivity ix;
    };
    Extras& x()
    {
        if (!x_)
            x_ = std::make_unique<Extras>();
        return *x_;
    }
    bool has_id() const { return x_ && !x_->id.empty(); }

    Style style_;
    std::unique_ptr<Extras> x_;
    std::vector<ChildSlot, detail::ArenaAllocator<ChildSlot>> children_;

    // Frame state, set at prepaint.
    std::unique_ptr<Style> refined_; // only when a hover, group or focus style applies
    Hitbox hitbox_;
    LayoutId layout_id_ = 0;
    bool has_hitbox_ = false;
};

inline Div div()
{
    return Div();
}

/// What a scroll container keeps in view around a focused element, in logical pixels.
inline constexpr float reveal_margin = 16;

/// The scroll offset along one axis that brings an element (`start`, `length`, in the window at
/// scroll `offset`) into a view (`view_start`, `view_length`) with the least movement, keeping up
/// to `reveal_margin` around it; an element longer than the view shows from its start.
float reveal_offset(
    float offset, float start, float length, float view_start, float view_length, float max_offset);

} // namespace ui
