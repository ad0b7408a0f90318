#pragma once

// A scroll position shared between a view and its scroll container (or uniform list). The offset
// is the distance scrolled: content moves up and left by it. The container clamps it at layout.
// Threading: UI thread only.

#include "ui/geometry.hpp"

#include <memory>
#include <optional>

namespace ui {

class ScrollHandle {
public:
    static std::shared_ptr<ScrollHandle> create() { return std::make_shared<ScrollHandle>(); }

    Point offset() const { return offset_; }
    void set_offset(Point p) { offset_ = p; }
    /// How far the content can scroll, from the last layout.
    Size max_offset() const
    {
        return { std::max(0.f, content_.width - bounds_.size.width),
            std::max(0.f, content_.height - bounds_.size.height) };
    }
    Bounds bounds() const { return bounds_; }
    Size content_size() const { return content_; }
    /// Scrolls to the end at the next layout (the content may still grow this frame).
    void scroll_to_bottom() { to_bottom_ = true; }
    /// Brings item i (a uniform list's row, a scrolling div's child) into view at the next
    /// layout.
    void scroll_to_item(std::size_t i) { to_item_ = i; }

    // Used by the containers during prepaint.
    void update_layout(Bounds b, Size content)
    {
        bounds_ = b;
        content_ = content;
        if (to_bottom_)
            offset_.y = max_offset().height, to_bottom_ = false;
        offset_.x = std::clamp(offset_.x, 0.f, max_offset().width);
        offset_.y = std::clamp(offset_.y, 0.f, max_offset().height);
    }
    std::optional<std::size_t> take_item_request()
    {
        auto r = to_item_;
        to_item_.reset();
        return r;
    }

private:
    Point offset_;
    Bounds bounds_;
    Size content_;
    bool to_bottom_ = false;
    std::optional<std::size_t> to_item_;
};

} // namespace ui
