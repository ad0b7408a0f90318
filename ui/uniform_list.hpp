#pragma once

// uniform_list(id, count, build): a vertically scrolling list of equal-height items that builds
// only the visible ones (plus one above and below). The first item's height sets them all.
// Threading: UI thread only.

#include "ui/element.hpp"
#include "ui/scroll_handle.hpp"
#include "ui/style.hpp"

#include <functional>

namespace ui {

class UniformList final : public Element, public StyleMethods<UniformList> {
public:
    using Build
        = std::function<std::vector<AnyElement>(std::size_t first, std::size_t end, Window&, App&)>;
    UniformList(ElementId id, std::size_t count, Build build)
        : id_(std::move(id))
        , count_(count)
        , build_(std::move(build))
    {
        style_.layout.overflow_y = Overflow::Scroll;
    }
    Style& style_ref() { return style_; }
    UniformList&& track_scroll(std::shared_ptr<ScrollHandle> h)
    {
        scroll_ = std::move(h);
        return std::move(*this);
    }

    LayoutId request_layout(Window& w, App& app) override;
    std::any prepaint(Bounds b, Window& w, App& app) override;
    void paint(Bounds b, std::any& st, Window& w, App& app) override;

    /// Items built in the last prepaint: [first, end).
    std::pair<std::size_t, std::size_t> visible_range() const
    {
        return { first_, first_ + items_.size() };
    }

private:
    Style style_;
    ElementId id_;
    std::size_t count_;
    Build build_;
    std::shared_ptr<ScrollHandle> scroll_;
    std::vector<ChildSlot> items_;
    std::size_t first_ = 0;
    float item_height_ = 0;
};

inline UniformList uniform_list(ElementId id, std::size_t count, UniformList::Build build)
{
    return UniformList(std::move(id), count, std::move(build));
}

} // namespace ui
