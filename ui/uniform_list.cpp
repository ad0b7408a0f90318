/*
 * Shows a long list by measuring one item and placing the others by arithmetic. prepaint turns the
 * scroll offset and the content mask into a range of indexes, then builds and lays out just those
 * items. paint draws what prepaint left in items_, under the same pushed id.
 */
#include "ui/uniform_list.hpp"

#include "ui/interactive.hpp"
#include "ui/window.hpp"

#include <algorithm>
#include <cmath>

namespace ui {

LayoutId UniformList::request_layout(Window& w, App&)
{
    // No item takes part in this layout: they are built in prepaint, once the list's bounds are
    // known.
    return w.layout_engine().add_borrowed(&style_.layout, {});
}

std::any UniformList::prepaint(Bounds b, Window& w, App& app)
{
    w.record_bounds(id_, b);
    w.push_id(id_);
    if (!scroll_) {
        // Without a handle from track_scroll, one kept in the element state carries the offset
        // from frame to frame.
        auto& st = w.with_element_state<std::shared_ptr<ScrollHandle>>("scroll");
        if (!st)
            st = ScrollHandle::create();
        scroll_ = st;
    }
    items_.clear();
    first_ = 0;
    if (count_ > 0) {
        // Measure item 0 at the list's width.
        auto probe = build_(0, 1, w, app);
        if (!probe.empty()) {
            LayoutId id = probe.front()->request_layout(w, app);
            w.layout_engine().compute_fit(id, { b.size.width, max_content });
            item_height_ = w.layout_engine().bounds(id).size.height;
        }
        float pad_t = style_.layout.padding.top.resolve_or_zero(b.size.width, w.rem_size());
        float pad_b = style_.layout.padding.bottom.resolve_or_zero(b.size.width, w.rem_size());
        Size content { b.size.width, pad_t + pad_b + item_height_ * float(count_) };
        if (auto item = scroll_->take_item_request(); item && item_height_ > 0) {
            float top = pad_t + float(*item) * item_height_, bottom = top + item_height_;
            Point o = scroll_->offset();
            // Scrolls no further than needed: with 20 px items, no padding and a 100 px list at
            // offset 0, item 10 ends at 220, so the offset becomes 120. An item already in full
            // view moves nothing.
            if (top < o.y)
                o.y = top;
            else if (bottom > o.y + b.size.height)
                o.y = bottom - b.size.height;
            scroll_->set_offset(o);
        }
        scroll_->update_layout(b, content);
        float offset = scroll_->offset().y;
        // The height divides below; at zero nothing is built and visible_range stays empty.
        if (item_height_ > 0) {
            // Only the part of the list inside the content mask shows: a list taller than the
            // scrolling column around it builds the items in that column's view.
            const Bounds view = b.intersect(w.content_mask());
            const float above = std::clamp(view.top() - b.top(), 0.f, b.size.height);
            // With 20 px items, offset 50 and a 100 px view, the range starts at 2 and ends at 9;
            // one more above gives [1, 9).
            float from = std::max(0.f, offset + above - pad_t);
            std::size_t first = std::size_t(std::floor(from / item_height_));
            std::size_t end = std::size_t(std::ceil((from + view.size.height) / item_height_)) + 1;
            first = first > 0 ? first - 1 : 0;
            end = std::min(end, count_);
            // An offset past the last item gives an empty range, not one that starts after its
            // end.
            first_ = std::min(first, end);
            auto built = build_(first_, end, w, app);
            // Set during prepaint too, because hitboxes are cut to the current mask as they are
            // inserted.
            w.push_content_mask(b);
            for (std::size_t k = 0; k < built.size(); ++k) {
                ChildSlot slot(std::move(built[k]));
                slot.layout = slot.element->request_layout(w, app);
                w.layout_engine().compute(slot.layout, { b.size.width, item_height_ });
                float y = b.origin.y + pad_t + float(first_ + k) * item_height_ - offset;
                slot.bounds = { { b.origin.x, y }, { b.size.width, item_height_ } };
                slot.state = slot.element->prepaint(slot.bounds, w, app);
                items_.push_back(std::move(slot));
            }
            w.pop_content_mask();
        }
    }
    w.pop_id();
    return {};
}

void UniformList::paint(Bounds b, std::any&, Window& w, App& app)
{
    w.push_id(id_);
    if (style_.background || style_.border_color_)
        w.paint_quad({ b, style_.radii, style_.background, style_.layout.border,
            style_.border_color_.value_or(transparent_black()) });
    if (scroll_)
        paint_scroll_wheel(w, b, nullptr, scroll_, false, true);
    w.push_content_mask(b);
    for (auto& s : items_)
        s.element->paint(s.bounds, s.state, w, app);
    w.pop_content_mask();
    w.pop_id();
}

} // namespace ui
