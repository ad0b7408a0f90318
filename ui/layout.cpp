/*
 * Sizes and places a tree of nodes kept in one flat array, where children are added before their
 * parent. The two compute functions build a Request and hand it to layout, which answers from the
 * node's small cache or goes through layout_uncached to the leaf, block or flex routine; the
 * container routines call layout again for their children. A request without perform only asks for
 * a size, while one with perform also stores sizes, origins and content extents. A performing
 * request for a container whose two sizes are known is parked unless it is eager, and
 * perform_pending runs it once a position below it or its content size is asked for.
 */
#include "ui/layout.hpp"

#include "ui/detail/layout_parts.hpp"

#include <algorithm>

namespace ui {

using namespace layout_detail;

namespace {
    // An absent size becomes -1 so that requests compare as plain floats. It must stay apart from
    // -2, which layout writes for a part that does not matter.
    float key(std::optional<float> v)
    {
        return v ? *v : -1.f;
    }
} // namespace

// Run once when a node is added, so the flags describe the style as it was then. They decide
// whether the parent's size belongs in the cache key and whether box_of may keep the resolved box.
void LayoutEngine::mark_percentages(Node& n)
{
    const LayoutStyle& s = *n.style;
    auto pct = [](const Length& l) { return l.kind == Length::Kind::Pct; };
    auto edges = [&](const Edges<Length>& e) {
        return pct(e.top) || pct(e.right) || pct(e.bottom) || pct(e.left);
    };
    n.pct_box = edges(s.padding) || edges(s.margin);
    // Paddings and margins count towards the width flag even on the top and bottom sides, because
    // resolve_box resolves all of them against the parent's width.
    n.pct_w = pct(s.width) || pct(s.min_width) || pct(s.max_width) || n.pct_box;
    n.pct_h = pct(s.height) || pct(s.min_height) || pct(s.max_height);
}

LayoutEngine::LayoutEngine()
    : flex_scratch_(std::make_unique<FlexScratch>())
{
}
LayoutEngine::~LayoutEngine() = default;

// Ids handed out earlier are void after this. measures_ and measured_ share one index and have to
// be emptied together; the rem size and the flex scratch lists stay.
void LayoutEngine::clear()
{
    nodes_.clear();
    children_.clear();
    owned_.clear();
    measures_.clear();
    measured_.clear();
}

LayoutId LayoutEngine::add_node(const LayoutStyle& style, std::span<const LayoutId> children)
{
    Node& n = nodes_.emplace_back();
    // The node keeps a pointer to the copy. owned_ is a deque because adding at its end leaves
    // earlier elements where they are; a vector would move them and break those pointers.
    n.style = &owned_.emplace_back(style);
    mark_percentages(n);
    // The children become one contiguous range of children_: with 5 entries there already and 3
    // children, first_child is 5 and the range covers entries 5 to 7.
    n.first_child = std::uint32_t(children_.size());
    n.child_count = std::uint32_t(children.size());
    children_.insert(children_.end(), children.begin(), children.end());
    auto id = LayoutId(nodes_.size() - 1);
    // The parent link is what ensure_placed climbs to find parked ancestors. Children have to be
    // nodes already, since their ids index nodes_.
    for (LayoutId c : children)
        nodes_[c].parent = id;
    return id;
}

LayoutId LayoutEngine::add_borrowed(const LayoutStyle* style, std::span<const LayoutId> children)
{
    Node& n = nodes_.emplace_back();
    n.style = style;
    // The borrowed style is read here for the percentage flags, so changing its lengths after this
    // call would leave the flags stale.
    mark_percentages(n);
    n.first_child = std::uint32_t(children_.size());
    n.child_count = std::uint32_t(children.size());
    children_.insert(children_.end(), children.begin(), children.end());
    auto id = LayoutId(nodes_.size() - 1);
    for (LayoutId c : children)
        nodes_[c].parent = id;
    return id;
}

LayoutId LayoutEngine::add_borrowed_leaf(
    const LayoutStyle* style, MeasureFn measure, Measures reads)
{
    LayoutId id = add_borrowed(style, {});
    // An index of 0 or more is also what marks the node as a leaf. It serves both measures_ and
    // measured_, so the two must grow in step.
    nodes_[id].measure = std::int32_t(measures_.size());
    measures_.push_back(std::move(measure));
    measured_.emplace_back().reads = reads;
    return id;
}

LayoutId LayoutEngine::add_leaf(const LayoutStyle& style, MeasureFn measure, Measures reads)
{
    LayoutId id = add_node(style, {});
    nodes_[id].measure = std::int32_t(measures_.size());
    measures_.push_back(std::move(measure));
    measured_.emplace_back().reads = reads;
    return id;
}

// Asks the leaf's callback for its content size, in content-box terms. A leaf that reads only the
// width first looks among the last few widths it measured; a leaf that also reads the height
// relies on the node's cache alone.
Size LayoutEngine::measure(
    std::int32_t leaf, std::optional<float> kw, std::optional<float> kh, float aw, float ah)
{
    const auto i = std::size_t(leaf);
    LeafMeasures& m = measured_[i];
    if (m.reads == Measures::WidthAndHeight)
        return measures_[i](kw, kh, aw, ah);
    // A known width is also the available one.
    const float known = kw ? *kw : -1, width = kw ? *kw : aw;
    // Both values must match, as the callback is told whether a width is fixed: a fixed 200 is
    // kept as {200, 200}, an available 200 as {-1, 200}.
    for (std::uint8_t k = 0; k < m.used; ++k)
        if (m.kept[k].known == known && m.kept[k].width == width)
            return m.kept[k].content;
    Size c = measures_[i](kw, kh, aw, ah);
    // The kept entries form a ring of three, so a fourth distinct width overwrites the oldest one.
    m.kept[m.next] = { known, width, c };
    m.next = std::uint8_t((m.next + 1) % std::size(m.kept));
    m.used = std::uint8_t(std::min(std::size(m.kept), std::size_t(m.used) + 1));
    return c;
}

// The root's percentages resolve against the available space. The request is eager because both
// sizes are fixed, and the root's children would otherwise stay parked.
void LayoutEngine::compute(LayoutId root, Size available)
{
    Node& n = nodes_[root];
    Request r;
    r.width = resolve(n.style->width, available.width).value_or(available.width);
    r.height = resolve(n.style->height, available.height).value_or(available.height);
    r.avail_width = available.width;
    r.avail_height = available.height;
    r.parent_width = available.width;
    r.parent_height = available.height;
    r.perform = true;
    r.eager = true;
    Size s = layout(root, r);
    nodes_[root].bounds = { { 0, 0 }, s };
}

// Runs the parked request of one node. Its own children are placed now, but those with two known
// sizes and children of their own are parked in turn, so work goes down one level at a time.
void LayoutEngine::perform_pending(LayoutId id)
{
    Node& n = nodes_[id];
    n.pending = false;
    Request r = n.pending_request;
    // Without this, layout_uncached would park the same request again and the children would stay
    // unplaced.
    r.eager = true;
    Point origin = n.bounds.origin;
    layout(id, r);
    nodes_[id].bounds.origin = origin;
}

// Measures first in unbounded space, then lays out at that size cut to the available one: a fit of
// 120 by 500 in 400 by 300 is laid out at 120 by 300.
void LayoutEngine::compute_fit(LayoutId root, Size available)
{
    Request r;
    r.avail_width = max_content;
    r.avail_height = max_content;
    r.parent_width = available.width;
    r.parent_height = available.height;
    Size fit = layout(root, r);
    r.width = std::min(fit.width, available.width);
    r.height = std::min(fit.height, available.height);
    r.perform = true;
    r.eager = true;
    Size s = layout(root, r);
    nodes_[root].bounds = { { 0, 0 }, s };
}

// Paddings and margins on all four sides resolve against the parent's width, the vertical ones
// included. Borders are taken from the style as they are.
LayoutEngine::Box LayoutEngine::resolve_box(const LayoutStyle& s, std::optional<float> pw) const
{
    Box b;
    b.pad_t = s.padding.top.resolve_or_zero(pw, rem_);
    b.pad_r = s.padding.right.resolve_or_zero(pw, rem_);
    b.pad_b = s.padding.bottom.resolve_or_zero(pw, rem_);
    b.pad_l = s.padding.left.resolve_or_zero(pw, rem_);
    b.mar_t = s.margin.top.resolve_or_zero(pw, rem_);
    b.mar_r = s.margin.right.resolve_or_zero(pw, rem_);
    b.mar_b = s.margin.bottom.resolve_or_zero(pw, rem_);
    b.mar_l = s.margin.left.resolve_or_zero(pw, rem_);
    b.bor_t = s.border.top;
    b.bor_r = s.border.right;
    b.bor_b = s.border.bottom;
    b.bor_l = s.border.left;
    return b;
}

// Every size request for a node passes here. A performing request on a container is never answered
// from the cache, because its children's origins still have to be written.
Size LayoutEngine::layout(LayoutId id, const Request& r)
{
    Node& n = nodes_[id];
    // A size the parent fixed, asked for without placing the children, is that size: nothing
    // to keep.
    if (r.width && r.height && !r.perform)
        return n.style->display == Display::None ? Size { 0, 0 } : Size { *r.width, *r.height };
    // The space around a size the request fixes, and the parent's size for a node whose own
    // lengths hold no percentages, do not change the result: left out of the key.
    CacheEntry k { key(r.width), key(r.height), r.width ? -2.f : r.avail_width,
        r.height ? -2.f : r.avail_height, n.pct_w ? key(r.parent_width) : -2.f,
        n.pct_h ? key(r.parent_height) : -2.f, {}, {} };
    // With a fixed width of 300, an open height, unbounded space and no percentages the key is
    // {300, -1, -2, infinity, -2, -2}, so a later request matches whatever width was available.
    auto same = [&](const CacheEntry& e) {
        return e.w == k.w && e.h == k.h && e.aw == k.aw && e.ah == k.ah && e.pw == k.pw
            && e.ph == k.ph;
    };
    // A leaf asked again in the final pass reuses what it measured for the same space: it has
    // no children to place. Entries that did not measure (a size fixed by the parent) hold a
    // negative content and are laid out again.
    const bool leaf = n.measure >= 0;
    for (std::uint8_t i = 0; i < n.cache_used; ++i)
        if (same(n.cache[i]) && (!r.perform || (leaf && n.cache[i].content.width >= 0))) {
            // The hit skips layout_uncached, so what the performing pass would have stored on the
            // node is stored here.
            if (r.perform) {
                n.content = n.cache[i].content;
                n.bounds.size = n.cache[i].result;
            }
            return n.cache[i].result;
        }
    // The leaf's content is set to a negative mark that only layout_leaf overwrites. If the mark
    // is still there afterwards, the leaf did not measure, and its earlier content is put back.
    const Size before = n.content;
    if (leaf)
        n.content = { -1, -1 };
    Size s = layout_uncached(id, r);
    Node& m = nodes_[id]; // the vector does not grow during layout, but keep the access fresh
    if (r.perform)
        m.bounds.size = s;
    const bool keep_content = leaf && m.content.width >= 0;
    if (leaf && !keep_content)
        m.content = before;
    // With both sizes fixed only a leaf's placing pass is asked for again.
    if (r.width && r.height && !keep_content)
        return s;
    k.result = s;
    k.content = keep_content ? m.content : Size { -1, -1 };
    // The cache is a ring: once its four entries are in use, the oldest is replaced.
    m.cache[m.cache_next] = k;
    m.cache_next = std::uint8_t((m.cache_next + 1) % cache_size);
    m.cache_used = std::uint8_t(std::min<int>(cache_size, m.cache_used + 1));
    return s;
}

// Settles each size in a fixed order: the parent's, then the style's own within its limits, then
// the aspect ratio, and last the content.
Size LayoutEngine::layout_uncached(LayoutId id, const Request& r)
{
    Node& n = nodes_[id];
    const LayoutStyle& s = *n.style;
    if (s.display == Display::None)
        return { 0, 0 };
    auto min_w = resolve(s.min_width, r.parent_width), max_w = resolve(s.max_width, r.parent_width);
    auto min_h = resolve(s.min_height, r.parent_height),
         max_h = resolve(s.max_height, r.parent_height);
    std::optional<float> w = r.width, h = r.height;
    if (!w)
        if (auto v = resolve(s.width, r.parent_width))
            w = clamp_size(*v, min_w, max_w);
    if (!h)
        if (auto v = resolve(s.height, r.parent_height))
            h = clamp_size(*v, min_h, max_h);
    // Fills in one missing size from the other: a width of 160 with a ratio of 2 gives a height of
    // 80. With both or neither known it changes nothing.
    if (s.aspect_ratio && *s.aspect_ratio > 0) {
        if (w && !h)
            h = *w / *s.aspect_ratio;
        else if (h && !w)
            w = *h * *s.aspect_ratio;
    }
    if (w && h && !r.perform)
        return { *w, *h };
    // The sizes are known, so the parent can go on without the children being placed. The resolved
    // sizes are stored in the request so that the later run lays out for exactly what was reported
    // here.
    if (w && h && r.perform && !r.eager && n.child_count > 0 && n.measure < 0) {
        n.pending = true;
        n.pending_request = r;
        n.pending_request.width = w;
        n.pending_request.height = h;
        return { *w, *h };
    }
    n.pending = false;

    // Resolved only here: a size the parent fixed, asked again, needs no paddings or margins.
    const Box box = box_of(id, r.parent_width);
    Size out;
    if (n.measure >= 0)
        out = layout_leaf(n, box, w, h, r);
    else if (n.child_count == 0)
        out = { w.value_or(box.pb_x()), h.value_or(box.pb_y()) };
    else if (s.display == Display::Flex)
        out = layout_flex(id, box, w, h, r);
    else
        out = layout_block(id, box, w, h, r);
    // Only a size that came from content is limited here, and it never falls below padding and
    // border: a maximum of 10 with 8 of padding on both sides still gives 16.
    if (!w)
        out.width = std::max(clamp_size(out.width, min_w, max_w), box.pb_x());
    if (!h)
        out.height = std::max(clamp_size(out.height, min_h, max_h), box.pb_y());
    return out;
}

// The callback deals in content-box sizes, so padding and border come off before it and go back on
// after it. A width of 100 with 10 of padding per side offers it 80; if it returns 60, the content
// is 80 while the node stays 100 wide. The callback must not add nodes, as n refers into nodes_
// and is written afterwards.
Size LayoutEngine::layout_leaf(
    Node& n, const Box& box, std::optional<float> w, std::optional<float> h, const Request& r)
{
    std::optional<float> kw, kh;
    if (w)
        kw = std::max(0.f, *w - box.pb_x());
    if (h)
        kh = std::max(0.f, *h - box.pb_y());
    float aw = kw ? *kw : sub(r.avail_width, box.pb_x());
    float ah = kh ? *kh : sub(r.avail_height, box.pb_y());
    Size c = measure(n.measure, kw, kh, aw, ah);
    // Kept whether or not this pass places the leaf, for the cache of a later final pass.
    n.content = { c.width + box.pb_x(), c.height + box.pb_y() };
    return { w.value_or(c.width + box.pb_x()), h.value_or(c.height + box.pb_y()) };
}

// Stacks the children from top to bottom, in one pass where their final sizes can be known in
// advance, else by measuring first and placing second. Vertical margins add up: 10 below one child
// and 5 above the next leave 15 between them.
Size LayoutEngine::layout_block(
    LayoutId id, const Box& box, std::optional<float> w, std::optional<float> h, const Request& r)
{
    const LayoutStyle& s = *nodes_[id].style;
    bool scroll_x = s.overflow_x == Overflow::Scroll, scroll_y = s.overflow_y == Overflow::Scroll;
    // The child list does not change while the frame lays out.
    const std::span<const LayoutId> list = children(id);

    auto place_children = [&](std::optional<float> inner_w, float avail_inner_w,
                              std::optional<float> inner_h, bool perform, float& content_w) {
        float y = box.bor_t + box.pad_t;
        content_w = 0;
        for (LayoutId c : list) {
            Node& cn = nodes_[c];
            if (cn.style->position == Position::Absolute || cn.style->display == Display::None)
                continue;
            Box cb = box_of(c, inner_w);
            Request cr;
            // Along a scrolling axis the children get no parent size for percentages, as the
            // content may be larger than the container.
            cr.parent_width = scroll_x ? std::nullopt : inner_w;
            cr.parent_height = scroll_y ? std::nullopt : inner_h;
            cr.avail_width = scroll_x ? max_content : sub(avail_inner_w, cb.mar_x());
            cr.avail_height = max_content;
            // A child without a width of its own fills the inner width less its margins, within
            // its limits. While the container's width is still open, the child reports its content
            // width instead.
            if (!resolve(cn.style->width, cr.parent_width) && inner_w && !scroll_x)
                cr.width = clamp_size(std::max(0.f, *inner_w - cb.mar_x()),
                    resolve(cn.style->min_width, inner_w), resolve(cn.style->max_width, inner_w));
            cr.perform = perform;
            Size cs = layout(c, cr);
            if (perform)
                nodes_[c].bounds.origin = { box.bor_l + box.pad_l + cb.mar_l, y + cb.mar_t };
            y += cb.mar_t + cs.height + cb.mar_b;
            content_w = std::max(content_w, cs.width + cb.mar_x());
        }
        return y - box.bor_t - box.pad_t;
    };

    std::optional<float> inner_w
        = w ? std::optional<float>(std::max(0.f, *w - box.pb_x())) : std::nullopt;
    std::optional<float> inner_h
        = h ? std::optional<float>(std::max(0.f, *h - box.pb_y())) : std::nullopt;
    float content_w = 0;
    float avail_inner_w = inner_w ? *inner_w : sub(r.avail_width, box.pb_x());
    // A block whose width is fixed places its children as it measures them: the second pass
    // would hand them the same width, and its height matters only to a child whose own height
    // is a percentage.
    bool once = r.perform && inner_w && (inner_h || scroll_y);
    // With the height still open, one pass is enough unless a child in the flow has a percentage
    // height, which needs the height that the first pass finds.
    if (r.perform && inner_w && !once) {
        once = true;
        for (LayoutId c : list)
            if (nodes_[c].pct_h && nodes_[c].style->position != Position::Absolute)
                once = false;
    }
    float content_h = place_children(inner_w, avail_inner_w, inner_h, once, content_w);
    Size size { w.value_or(content_w + box.pb_x()), h.value_or(content_h + box.pb_y()) };
    if (!r.perform)
        return size;

    // Children of a block stretch to the width it ended up with.
    if (!once) {
        float final_inner_w = std::max(0.f, size.width - box.pb_x());
        float final_inner_h = std::max(0.f, size.height - box.pb_y());
        content_h = place_children(final_inner_w, final_inner_w, final_inner_h, true, content_w);
    }
    // The content extent is never below the node's own size. Children 150 high with 20 of padding
    // in a node 100 high give 170.
    nodes_[id].content = { std::max(size.width, content_w + box.pb_x()),
        std::max(size.height, content_h + box.pb_y()) };
    layout_absolute(id, box, size);
    return size;
}

// Finds the smallest main size the child's content allows, by opening its main size and offering
// no space along that axis. The cross size and percentage bases of the request are kept.
float LayoutEngine::auto_min_main(LayoutId child, bool row, const Request& child_req)
{
    Request mr = child_req;
    mr.perform = false;
    if (row) {
        mr.width.reset();
        mr.avail_width = 0;
    } else {
        mr.height.reset();
        mr.avail_height = 0;
    }
    Size s = layout(child, mr);
    return row ? s.width : s.height;
}

} // namespace ui
