#pragma once

// AnyView: an entity that renders itself, nested in a parent's element tree. V provides
// `AnyElement render(Window&, Context<V>&)`; it runs inside an update of the entity every frame.
// Threading: UI thread only.

#include "ui/context.hpp"
#include "ui/element.hpp"

#include <functional>

namespace ui {

template <class V>
concept Render = requires(V& v, Window& w, Context<V>& cx)
{
    {
        v.render(w, cx)
        } -> std::convertible_to<AnyElement>;
};

class AnyView {
public:
    template <Render V>
    AnyView(Entity<V> e) // NOLINT: views convert implicitly, like elements
        : entity_(e)
        , render_([e](Window& w, App& app) {
            return e.update(
                app, [&](V& v, Context<V>& cx) -> AnyElement { return v.render(w, cx); });
        })
    {
    }

    EntityId entity_id() const { return entity_.id(); }
    AnyElement render(Window& w, App& app) const { return render_(w, app); }

private:
    AnyEntity entity_;
    std::function<AnyElement(Window&, App&)> render_;
};

} // namespace ui
