#pragma once

// The layout engine of one frame. Elements add nodes bottom-up (children first), then
// compute() lays out a root in a given space. Results are relative to the parent's border box.
// Threading: UI thread only.

#include "ui/layout_style.hpp"

#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <vector>

namespace ui {

using LayoutId = std::uint32_t;

inline constexpr float max_content = std::numeric_limits<float>::infinity();

/// Content measurement of a leaf: the known content-box sizes (when the parent fixed them) and
/// the available content-box space (max_content when unbounded, 0 for the min-content size).
using MeasureFn = std::function<Size(std::optional<float> known_width,
    std::optional<float> known_height, float available_width, float available_height)>;
/// What a leaf's content size depends on. Text wraps to a width and reads no height: its
/// measures serve every request of the same width, whatever height the parent gives it.
enum class Measures : std::uint8_t { WidthAndHeight, WidthOnly };

class LayoutEngine {
public:
    LayoutEngine();
    ~LayoutEngine();
    LayoutEngine(const LayoutEngine&) = delete;
    LayoutEngine& operator=(const LayoutEngine&) = delete;

    void clear();
    void set_rem_size(float rem) { rem_ = rem; }
    float rem_size() const { return rem_; }

    LayoutId add_node(const LayoutStyle& style, std::span<const LayoutId> children);
    LayoutId add_leaf(
        const LayoutStyle& style, MeasureFn measure, Measures reads = Measures::WidthAndHeight);
    /// As add_node and add_leaf without a copy: the style must outlive the frame's layout
    /// queries (elements own theirs until the frame is painted).
    LayoutId add_borrowed(const LayoutStyle* style, std::span<const LayoutId> children);
    LayoutId add_borrowed_leaf(
        const LayoutStyle* style, MeasureFn measure, Measures reads = Measures::WidthAndHeight);
    static const LayoutStyle& default_style()
    {
        static const LayoutStyle s;
        return s;
    }

    /// Lays out the tree under `root` in a space of `available` (the root's own size comes from
    /// its style, else it fills the space).
    void compute(LayoutId root, Size available);
    /// Lays out `root` at its max-content size, bounded by `available`.
    void compute_fit(LayoutId root, Size available);

    /// Children of a node whose size is already fixed are placed when first asked for, so that
    /// subtrees nobody paints (scrolled out of view) cost only their own size.
    Bounds bounds(LayoutId id)
    {
        ensure_placed(id);
        return nodes_[id].bounds;
    }
    /// The extent of the children, padding included (what a scroll container can scroll over).
    Size content_size(LayoutId id)
    {
        if (nodes_[id].pending)
            perform_pending(id);
        return nodes_[id].content;
    }
    std::span<const LayoutId> children(LayoutId id) const
    {
        return { children_.data() + nodes_[id].first_child, nodes_[id].child_count };
    }
    std::size_t node_count() const { return nodes_.size(); }

private:
    struct Request {
        std::optional<float> width, height; // definite border-box size set by the parent
        float avail_width = max_content, avail_height = max_content; // border-box space
        std::optional<float> parent_width,
            parent_height; // the parent's inner size, for percentages
        bool perform = false;
        bool eager = false; // place the children now even when the size is already fixed
    };
    struct Box { // resolved paddings, borders and margins
        float pad_l = 0, pad_r = 0, pad_t = 0, pad_b = 0;
        float bor_l = 0, bor_r = 0, bor_t = 0, bor_b = 0;
        float mar_l = 0, mar_r = 0, mar_t = 0, mar_b = 0;
        float pb_x() const { return pad_l + pad_r + bor_l + bor_r; }
        float pb_y() const { return pad_t + pad_b + bor_t + bor_b; }
        float mar_x() const { return mar_l + mar_r; }
        float mar_y() const { return mar_t + mar_b; }
    };
    struct CacheEntry {
        float w, h, aw, ah, pw, ph;
        Size result;
        Size content; // a leaf's measured content box with its padding and border
    };
    // The results a node keeps for one frame: a flex item is asked for its base size, its
    // cross size and its automatic minimum, under its parent's measures and final layout.
    static constexpr std::uint8_t cache_size = 4;
    // What a width-only leaf measured, by the width it was given: known (the parent fixed it)
    // or available.
    struct Measured {
        float known = -1, width = 0;
        Size content;
    };
    struct LeafMeasures {
        Measures reads = Measures::WidthAndHeight;
        std::uint8_t used = 0, next = 0;
        Measured kept[3];
    };
    struct Node {
        const LayoutStyle* style = nullptr;
        std::uint32_t first_child = 0, child_count = 0;
        std::int32_t measure = -1;
        Bounds bounds;
        Size content;
        CacheEntry cache[cache_size];
        std::uint8_t cache_used = 0, cache_next = 0;
        bool pending = false;
        bool pct_w = false, pct_h = false; // whether its own lengths use the parent's size
        bool pct_box = false; // whether its paddings or margins do
        bool box_ready = false;
        Box box; // when ready and not pct_box
        LayoutId parent = no_parent;
        Request pending_request;
    };
    static constexpr LayoutId no_parent = ~LayoutId(0);
    void perform_pending(LayoutId id);
    static void mark_percentages(Node& n);
    void ensure_placed(LayoutId id)
    {
        LayoutId parent = nodes_[id].parent;
        if (parent == no_parent)
            return;
        ensure_placed(parent);
        if (nodes_[parent].pending)
            perform_pending(parent);
    }
    struct FlexItem;

    Size layout(LayoutId id, const Request& r);
    Size layout_uncached(LayoutId id, const Request& r);
    Size layout_leaf(
        Node& n, const Box& box, std::optional<float> w, std::optional<float> h, const Request& r);
    Size layout_block(LayoutId id, const Box& box, std::optional<float> w, std::optional<float> h,
        const Request& r);
    Size layout_flex(LayoutId id, const Box& box, std::optional<float> w, std::optional<float> h,
        const Request& r);
    void layout_absolute(LayoutId id, const Box& box, Size size);
    Box resolve_box(const LayoutStyle& s, std::optional<float> parent_width) const;
    /// The node's box; resolved once unless its paddings or margins are percentages.
    Box box_of(LayoutId id, std::optional<float> parent_width)
    {
        Node& n = nodes_[id];
        if (n.pct_box)
            return resolve_box(*n.style, parent_width);
        if (!n.box_ready) {
            n.box = resolve_box(*n.style, parent_width);
            n.box_ready = true;
        }
        return n.box;
    }
    std::optional<float> resolve(const Length& l, std::optional<float> parent) const
    {
        return l.resolve(parent, rem_);
    }
    float auto_min_main(LayoutId child, bool row, const Request& child_req);

    std::vector<Node> nodes_;
    std::vector<LayoutId> children_;
    std::vector<MeasureFn> measures_;
    std::vector<LeafMeasures> measured_; // beside measures_
    Size measure(std::int32_t leaf, std::optional<float> known_width,
        std::optional<float> known_height, float available_width, float available_height);
    std::deque<LayoutStyle> owned_; // styles handed over by copy
    struct FlexScratch; // item lists, one per nesting depth, reused across layouts
    std::unique_ptr<FlexScratch> flex_scratch_;
    std::size_t flex_depth_ = 0;
    float rem_ = 16;
};

} // namespace ui
