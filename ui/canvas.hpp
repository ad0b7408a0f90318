#pragma once

// canvas(prepaint, paint): an element that draws itself. prepaint(Bounds, Window&, App&) -> S
// runs once its bounds are known (insert hitboxes there); paint(Bounds, S&, Window&, App&) draws.
// Threading: UI thread only.

#include "ui/element.hpp"
#include "ui/style.hpp"
#include "ui/window.hpp"

#include <functional>

namespace ui {

template <class S> class Canvas final : public Element, public StyleMethods<Canvas<S>> {
public:
    using Prepaint = std::function<S(Bounds, Window&, App&)>;
    using Paint = std::function<void(Bounds, S&, Window&, App&)>;
    Canvas(Prepaint pre, Paint paint)
        : prepaint_(std::move(pre))
        , paint_(std::move(paint))
    {
    }
    Style& style_ref() { return style_; }

    LayoutId request_layout(Window& w, App&) override
    {
        return w.layout_engine().add_borrowed(&style_.layout, {});
    }
    std::any prepaint(Bounds b, Window& w, App& app) override
    {
        return std::any(prepaint_(b, w, app));
    }
    void paint(Bounds b, std::any& st, Window& w, App& app) override
    {
        paint_(b, *std::any_cast<S>(&st), w, app);
    }

private:
    Style style_;
    Prepaint prepaint_;
    Paint paint_;
};

template <class Pre, class P> auto canvas(Pre&& pre, P&& paint)
{
    using S = std::invoke_result_t<Pre&, Bounds, Window&, App&>;
    return Canvas<S>(std::forward<Pre>(pre), std::forward<P>(paint));
}

} // namespace ui
