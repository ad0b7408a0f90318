#pragma once

// The element protocol. Every frame, views build a tree of elements; the window then asks each
// for its layout node (request_layout), gives it its bounds (prepaint: hitboxes, scroll, state)
// and lets it paint. Custom elements implement the three steps themselves.
// Threading: UI thread only.

#include "ui/entity_map.hpp"
#include "ui/geometry.hpp"
#include "ui/layout.hpp"

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace ui {

class App;
class Window;

/// An element id: a name, a number, a name with a number, or a name with an entity id and a
/// sub-segment ("text_input_root", entity, "focused").
struct ElementId {
    std::string name;
    std::optional<std::int64_t> number;
    std::optional<EntityId> entity;
    std::string segment;

    ElementId() = default;
    ElementId(const char* n)
        : name(n)
    {
    } // NOLINT: ids are written as plain strings
    ElementId(std::string n)
        : name(std::move(n))
    {
    } // NOLINT
    ElementId(std::int64_t n)
        : number(n)
    {
    } // NOLINT
    ElementId(std::string n, std::int64_t i)
        : name(std::move(n))
        , number(i)
    {
    }
    ElementId(std::string n, EntityId e, std::string seg)
        : name(std::move(n))
        , entity(e)
        , segment(std::move(seg))
    {
    }

    bool empty() const { return name.empty() && !number && !entity; }
    /// "name", "name#3", "#3" or "name@7/segment".
    std::string to_string() const;
    /// Appends to_string() to `out` without making a string of its own.
    void append_to(std::string& out) const;
    bool operator==(const ElementId&) const = default;
};

class FocusHandle;

/// What a walk over the tab stops of a subtree that is not prepainted does with each one.
class TabStopVisitor {
public:
    virtual ~TabStopVisitor() = default;
    /// `bounds` in window coordinates, at the scroll offsets of this frame.
    virtual void visit(const FocusHandle& focus, Bounds bounds) = 0;
    /// Entering and leaving an element that keeps Tab among its own stops.
    virtual void enter_trap() { }
    virtual void leave_trap() { }
    /// Entering and leaving an element whose stops make one choice (Div::choice).
    virtual void enter_choice() { }
    virtual void leave_choice() { }
};

class Element {
public:
    virtual ~Element() = default;
    virtual LayoutId request_layout(Window& window, App& app) = 0;
    /// Bounds are in window coordinates. The returned state is handed back to paint.
    virtual std::any prepaint(Bounds bounds, Window& window, App& app) = 0;
    virtual void paint(Bounds bounds, std::any& state, Window& window, App& app) = 0;
    /// Visits, in paint order, the tab stops of this laid-out element and its children without
    /// prepainting or painting them: a form field culled outside its scroll container stays a
    /// stop of Tab, and the container can find the focused one to bring it into view. Elements
    /// that hold no stops keep the default, which visits nothing.
    virtual void visit_tab_stops(Bounds bounds, TabStopVisitor& visitor, Window& window, App& app)
    {
        (void)bounds, (void)visitor, (void)window, (void)app;
    }
};

using AnyElement = std::unique_ptr<Element>;

class AnyView;
AnyElement into_element(AnyView view);
AnyElement into_element(std::string text);
inline AnyElement into_element(const char* text)
{
    return into_element(std::string(text));
}
inline AnyElement into_element(AnyElement e)
{
    return e;
}
template <class E>
requires std::is_base_of_v<Element, std::decay_t<E>> AnyElement into_element(E&& e)
{
    return std::make_unique<std::decay_t<E>>(std::forward<E>(e));
}

/// A child slot of a container: the element, its layout node and its prepaint state.
struct ChildSlot {
    ChildSlot() = default;
    explicit ChildSlot(AnyElement e)
        : element(std::move(e))
    {
    }
    AnyElement element;
    LayoutId layout = 0;
    std::any state;
    Bounds bounds; // window coordinates, from prepaint
    bool visible = true; // false when culled outside the clip
};

} // namespace ui
