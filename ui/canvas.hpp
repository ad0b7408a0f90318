#pragma once

// canvas(prepaint, paint): an element that draws itself. prepaint(Bounds, Window&, App&) -> S
// runs once its bounds are known (insert hitboxes there); paint(Bounds, S&, Window&, App&) draws.
// canvas(...).repaints_alone(owner): a canvas that draws from `owner`'s state alone; after
// App::repaint(owner) the window runs only its prepaint and paint again, at the bounds it had
// (see Window::begin_retained), instead of building the whole window.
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
        : fns_(std::make_shared<Fns>(std::move(pre), std::move(paint)))
    {
    }
    Style& style_ref() { return style_; }
    Canvas&& repaints_alone(EntityId owner)
    {
        owner_ = owner;
        return std::move(*this);
    }

    LayoutId request_layout(Window& w, App&) override
    {
        return w.layout_engine().add_borrowed(&style_.layout, {});
    }
    std::any prepaint(Bounds b, Window& w, App& app) override
    {
        return std::any(fns_->prepaint(b, w, app));
    }
    void paint(Bounds b, std::any& st, Window& w, App& app) override
    {
        if (owner_)
            w.begin_retained(owner_, b, fns_);
        fns_->paint(b, *std::any_cast<S>(&st), w, app);
        if (owner_)
            w.end_retained();
    }

private:
    struct Fns final : RetainedPainter {
        Fns(Prepaint pre, Paint p)
            : prepaint(std::move(pre))
            , paint(std::move(p))
        {
        }
        void repaint(Bounds b, Window& w, App& app) override
        {
            S state = prepaint(b, w, app);
            paint(b, state, w, app);
        }
        Prepaint prepaint;
        Paint paint;
    };
    Style style_;
    std::shared_ptr<Fns> fns_;
    EntityId owner_ = 0;
};

template <class Pre, class P> auto canvas(Pre&& pre, P&& paint)
{
    using S = std::invoke_result_t<Pre&, Bounds, Window&, App&>;
    return Canvas<S>(std::forward<Pre>(pre), std::forward<P>(paint));
}

} // namespace ui
