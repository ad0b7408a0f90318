#pragma once

// Overlays: deferred() draws its child above the whole window, after lower priorities;
// anchored() places its children at a window point, flipping or snapping to stay inside;
// Floating is an element laid out on its own at prepaint time (tooltips).
// Threading: UI thread only.

#include "ui/element.hpp"
#include "ui/style.hpp"

namespace ui {

class Deferred final : public Element {
public:
    explicit Deferred(AnyElement child)
        : child_(std::move(child))
    {
    }
    Deferred&& priority(int p)
    {
        priority_ = p;
        return std::move(*this);
    }
    LayoutId request_layout(Window& w, App& app) override;
    std::any prepaint(Bounds b, Window& w, App& app) override;
    void paint(Bounds, std::any&, Window&, App&) override { }

private:
    AnyElement child_;
    int priority_ = 0;
};

template <class E> Deferred deferred(E&& child)
{
    return Deferred(into_element(std::forward<E>(child)));
}

enum class Corner : std::uint8_t { TopLeft, TopRight, BottomLeft, BottomRight };
enum class Fit : std::uint8_t { SwitchAnchor, SnapToWindow, SnapToWindowWithMargin };

class Anchored final : public Element {
public:
    /// A window point; without one the element stays where layout put it.
    Anchored&& position(Point p)
    {
        position_ = p;
        return std::move(*this);
    }
    Anchored&& anchor(Corner c)
    {
        corner_ = c;
        return std::move(*this);
    }
    Anchored&& offset(Point o)
    {
        offset_ = o;
        return std::move(*this);
    }
    Anchored&& fit(Fit f)
    {
        fit_ = f;
        return std::move(*this);
    }
    Anchored&& snap_margin(float m)
    {
        margin_ = m;
        return std::move(*this);
    }
    template <class C> Anchored&& child(C&& c)
    {
        children_.emplace_back(into_element(std::forward<C>(c)));
        return std::move(*this);
    }

    LayoutId request_layout(Window& w, App& app) override;
    std::any prepaint(Bounds b, Window& w, App& app) override;
    void paint(Bounds b, std::any& st, Window& w, App& app) override;

    /// Where a box of `size` goes for the given options inside `window`.
    static Point place(
        Point position, Corner corner, Point offset, Fit fit, float margin, Size size, Size window);

private:
    std::optional<Point> position_;
    Corner corner_ = Corner::TopLeft;
    Point offset_;
    Fit fit_ = Fit::SwitchAnchor;
    float margin_ = 8;
    std::vector<ChildSlot> children_;
};

inline Anchored anchored()
{
    return Anchored();
}

class Floating final : public Element {
public:
    Floating(AnyElement child, Point at)
        : child_(std::move(child))
        , at_(at)
    {
    }
    LayoutId request_layout(Window& w, App& app) override;
    std::any prepaint(Bounds b, Window& w, App& app) override;
    void paint(Bounds b, std::any& st, Window& w, App& app) override;

private:
    AnyElement child_;
    Point at_;
    Bounds placed_;
    std::any child_state_;
};

} // namespace ui
