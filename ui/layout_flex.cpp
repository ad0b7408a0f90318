// Flex containers and absolutely positioned children of the layout engine.

#include "ui/detail/layout_parts.hpp"
#include "ui/layout.hpp"

namespace ui {

using namespace layout_detail;

namespace {

    // Distributes the free space of one line among its items (the "resolve flexible lengths" loop):
    // sizes move from the base size by grow or scaled shrink factors, clamped items freeze.
    template <class Item> void resolve_flexible(std::span<Item> line, float space, float gap)
    {
        // The empty case is taken apart because size() - 1 is unsigned and would wrap around to a
        // huge number.
        float gaps = line.empty() ? 0 : gap * float(line.size() - 1);
        float used = gaps;
        for (auto& it : line)
            used += it.hyp + it.mar_main;
        // These targets are final for items frozen before the loop, and for the whole line when
        // the space is unbounded.
        for (auto& it : line)
            it.target = it.hyp;
        if (!finite(space))
            return;
        // Decided once from the hypothetical sizes and kept for all rounds, so a line never
        // switches between growing and shrinking.
        bool growing = used < space;
        // Items that cannot move in the chosen direction are frozen at once: those with a zero
        // factor, those already cut by their maximum when growing, and those already raised by
        // their minimum when shrinking.
        for (auto& it : line) {
            float factor = growing ? it.grow : it.shrink;
            it.frozen
                = factor == 0 || (growing && it.base > it.hyp) || (!growing && it.base < it.hyp);
        }
        // A round normally freezes at least one item, so the loop takes about as many rounds as
        // there are flexible items at most; the guard caps it at 64.
        for (int guard = 0; guard < 64; ++guard) {
            float occupied = gaps, factors = 0, scaled = 0;
            for (auto& it : line) {
                // Unfrozen items count with their base size, not the last round's target, so each
                // round shares out the space afresh.
                occupied += (it.frozen ? it.target : it.base) + it.mar_main;
                if (!it.frozen) {
                    factors += growing ? it.grow : it.shrink;
                    scaled += it.shrink * it.base;
                }
            }
            if (factors == 0)
                break;
            float free = space - occupied;
            // Factors that add up to less than 1 hand out only that part of the space: a lone item
            // with grow 0.5 and 100 free gains 50.
            if (factors < 1) {
                float initial = space - used;
                if (std::abs(initial * factors) < std::abs(free))
                    free = initial * factors;
            }
            float violation = 0;
            for (auto& it : line) {
                it.violation = 0;
                if (it.frozen)
                    continue;
                // Growth follows the factors alone, while shrinking is weighted by base size so
                // that small items do not vanish first. Bases of 300 and 100 with shrink 1 in a
                // space of 300 lose 75 and 25, ending at 225 and 75.
                float t = it.base;
                if (growing)
                    t += free * it.grow / factors;
                else if (scaled > 0)
                    t += free * (it.shrink * it.base) / scaled;
                // The minimum is applied after the maximum and so wins when they conflict. The
                // violation is positive for an item that was raised and negative for one that was
                // cut.
                float clamped = std::max(std::max(std::min(t, it.max_main), it.min_main), 0.f);
                it.violation = clamped - t;
                violation += clamped - t;
                it.target = clamped;
            }
            // The sign of the summed violation tells which side to freeze; a sum of zero freezes
            // all. Two items with base 0 and grow 1 share 300, one with a maximum of 50: both
            // reach 150, the first is cut to 50 and frozen, and the next round gives the second
            // 250.
            bool all = true;
            for (auto& it : line) {
                if (it.frozen)
                    continue;
                if (violation == 0 || (violation > 0 && it.violation > 0)
                    || (violation < 0 && it.violation < 0))
                    it.frozen = true;
                else
                    all = false;
            }
            if (all)
                break;
        }
    }

} // namespace

// Works in phases that build on each other: base sizes of the items, line breaking, the
// container's main size, flexing, cross sizes and, for a performing request, positions. Rows and
// columns share the code, with row choosing which of width and height is the main axis.
Size LayoutEngine::layout_flex(
    LayoutId id, const Box& box, std::optional<float> w, std::optional<float> h, const Request& r)
{
    const LayoutStyle& s = *nodes_[id].style;
    const bool row = s.direction == FlexDirection::Row;
    const bool wrap = s.wrap == FlexWrap::Wrap;
    const float pb_main = row ? box.pb_x() : box.pb_y(), pb_cross = row ? box.pb_y() : box.pb_x();
    const bool scroll_main = (row ? s.overflow_x : s.overflow_y) == Overflow::Scroll;
    const bool scroll_cross = (row ? s.overflow_y : s.overflow_x) == Overflow::Scroll;
    std::optional<float> known_main = row ? w : h, known_cross = row ? h : w;
    std::optional<float> inner_main_def, inner_cross_def;
    // On a scrolling axis the inner size stays unset even when the container's size is known.
    // Percentages of the children then have nothing to resolve against, and the space offered to
    // them is unbounded.
    if (known_main && !scroll_main)
        inner_main_def = std::max(0.f, *known_main - pb_main);
    if (known_cross && !scroll_cross)
        inner_cross_def = std::max(0.f, *known_cross - pb_cross);
    float avail_inner_main = inner_main_def ? *inner_main_def
        : scroll_main                       ? max_content
                                            : sub(row ? r.avail_width : r.avail_height, pb_main);
    float avail_inner_cross = inner_cross_def ? *inner_cross_def
        : scroll_cross                        ? max_content
                                              : sub(row ? r.avail_height : r.avail_width, pb_cross);
    std::optional<float> pct_w = row ? inner_main_def : inner_cross_def;
    std::optional<float> pct_h = row ? inner_cross_def : inner_main_def;
    // Gaps given as percentages refer to this container's own inner size, not to its parent's.
    float gap_main = resolve(row ? s.gap_x : s.gap_y, row ? pct_w : pct_h).value_or(0);
    float gap_cross = resolve(row ? s.gap_y : s.gap_x, row ? pct_h : pct_w).value_or(0);
    auto main_of = [&](Size z) { return row ? z.width : z.height; };
    auto cross_of = [&](Size z) { return row ? z.height : z.width; };

    // Items and their hypothetical main sizes.
    // Per-depth scratch buffers: big containers would otherwise allocate and free their item
    // lists on every layout.
    auto& levels = flex_scratch_->per_depth;
    // A flex container nested in this one runs while these lists are in use, so it takes the next
    // level. It may add that level while level and items are still held here, so per_depth has to
    // keep its elements in place as it grows.
    if (flex_depth_ == levels.size())
        levels.emplace_back();
    auto& level = levels[flex_depth_];
    auto& items = level.items;
    ++flex_depth_;
    // Gives the level back on every way out, including the early return of a measuring pass and an
    // exception from a measure callback.
    struct DepthGuard {
        std::size_t& depth;
        ~DepthGuard() { --depth; }
    } guard { flex_depth_ };
    items.clear();
    items.reserve(nodes_[id].child_count);
    for (LayoutId c : children(id)) {
        const LayoutStyle& cs = *nodes_[c].style;
        if (cs.position == Position::Absolute || cs.display == Display::None)
            continue;
        FlexItem it;
        it.id = c;
        // Item paddings and margins resolve against the container's width in columns as well as in
        // rows.
        it.box = box_of(c, pct_w);
        it.grow = cs.grow;
        it.shrink = cs.shrink;
        it.align = cs.align_self.value_or(s.align_items);
        it.mar_main = row ? it.box.mar_x() : it.box.mar_y();
        it.mar_cross = row ? it.box.mar_y() : it.box.mar_x();
        it.mar_main_start = row ? it.box.mar_l : it.box.mar_t;
        it.mar_cross_start = row ? it.box.mar_t : it.box.mar_l;
        it.main_given = resolve(row ? cs.width : cs.height, row ? pct_w : pct_h);
        it.cross_given = resolve(row ? cs.height : cs.width, row ? pct_h : pct_w);
        it.min_cross = resolve(row ? cs.min_height : cs.min_width, row ? pct_h : pct_w);
        it.max_cross = resolve(row ? cs.max_height : cs.max_width, row ? pct_h : pct_w);
        auto min_given = resolve(row ? cs.min_width : cs.min_height, row ? pct_w : pct_h);
        auto max_given = resolve(row ? cs.max_width : cs.max_height, row ? pct_w : pct_h);
        it.max_main = max_given.value_or(max_content);
        // The content-based minimum applies only to an item whose minimum is auto and whose
        // overflow is visible along the main axis. Other items without a minimum may shrink to 0.
        bool visible = (row ? cs.overflow_x : cs.overflow_y) == Overflow::Visible;
        it.min_auto = !min_given && (row ? cs.min_width : cs.min_height).is_auto() && visible;
        it.min_main = min_given.value_or(0);
        it.min_known = !it.min_auto;
        if (it.cross_given)
            it.cross_given = clamp_size(*it.cross_given, it.min_cross, it.max_cross);

        // In a single-line container of known cross size, a stretched item can be measured at its
        // final cross size: 100 high with margins of 5 above and below gives 90. With wrapping,
        // the line's cross size is not known yet.
        std::optional<float> cross_for_measure = it.cross_given;
        if (!cross_for_measure && it.align == Align::Stretch && inner_cross_def && !wrap)
            cross_for_measure = clamp_size(
                std::max(0.f, *inner_cross_def - it.mar_cross), it.min_cross, it.max_cross);
        Request cr;
        cr.parent_width = pct_w;
        cr.parent_height = pct_h;
        (row ? cr.height : cr.width) = cross_for_measure;
        (row ? cr.avail_width : cr.avail_height) = max_content;
        (row ? cr.avail_height : cr.avail_width) = sub(avail_inner_cross, it.mar_cross);
        // The later passes start from this request and change only its main or cross part, so
        // their percentage bases stay the same.
        it.req = cr;

        // The base size is the flex basis, else the item's own main size, else its content size
        // measured in unbounded space.
        std::optional<float> basis = resolve(cs.basis, inner_main_def);
        it.basis_definite = basis.has_value();
        if (!basis)
            basis = it.main_given;
        if (basis)
            it.base = std::max(*basis, row ? it.box.pb_x() : it.box.pb_y());
        else
            it.base = main_of(layout(c, cr));
        // A basis can lie below what the content needs, so the minimum must be known before lines
        // are broken: basis 0 with a minimum of 80 gives a hypothetical size of 80. Other
        // automatic minimums wait until a line overflows, which spares a layout call for lines
        // that fit.
        if (it.min_auto && it.basis_definite) {
            float m = auto_min_main(c, row, cr);
            // An explicit main size caps the automatic minimum, so wide content does not hold the
            // item above the size its style gives.
            it.min_main = it.main_given ? std::min(m, *it.main_given) : m;
            it.min_known = true;
        }
        // The hypothetical size is the base within its limits, with the minimum winning. Line
        // breaking and the choice between growing and shrinking both use it.
        it.hyp = std::max(std::min(it.base, it.max_main), it.min_main);
        items.push_back(std::move(it));
    }

    // Lines.
    float break_at = inner_main_def ? *inner_main_def : avail_inner_main;
    // Lines are ranges of the items, one (maybe empty) at least.
    auto& lines = level.lines;
    // Lines are half-open index ranges. The first exists even without items, and the placing code
    // below relies on that when it writes line_cross[0].
    lines.assign(1, { 0, 0 });
    float line_len = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        float outer = items[i].hyp + items[i].mar_main;
        // An item too long for any line still goes on an empty one, so breaking always moves
        // forward.
        bool empty = lines.back().first == i;
        // With a limit of 100 and gaps of 10, items of 40, 40 and 30 fill the first line to 90;
        // the third would make it 130 and starts a new line.
        if (wrap && finite(break_at) && !empty && line_len + gap_main + outer > break_at) {
            lines.push_back({ i, i });
            line_len = 0;
            empty = true;
        }
        line_len += (empty ? 0 : gap_main) + outer;
        lines.back().second = i + 1;
    }
    // The spans point into items, so nothing may be added to that list from here on.
    auto line_at = [&](std::size_t li) {
        return std::span<FlexItem>(
            items.data() + lines[li].first, lines[li].second - lines[li].first);
    };

    // The container's inner main size, then flexing within it.
    float content_main = 0;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        auto line = line_at(li);
        float len = line.empty() ? 0 : gap_main * float(line.size() - 1);
        for (auto& it : line)
            len += it.hyp + it.mar_main;
        content_main = std::max(content_main, len);
    }
    float inner_main;
    if (known_main)
        inner_main = std::max(0.f, *known_main - pb_main);
    else {
        // An open main size follows the longest line but stays within a bounded available space,
        // before the container's own limits apply.
        inner_main
            = finite(avail_inner_main) ? std::min(content_main, avail_inner_main) : content_main;
        auto pm = row ? r.parent_width : r.parent_height;
        auto lo = resolve(row ? s.min_width : s.min_height, pm),
             hi = resolve(row ? s.max_width : s.max_height, pm);
        // The limits are border-box sizes, so padding and border are added for the clamp and taken
        // off again: content of 50 with 20 of padding and a minimum of 100 goes from 70 to 100 and
        // leaves 80.
        inner_main = std::max(0.f, clamp_size(inner_main + pb_main, lo, hi) - pb_main);
    }
    // A container scrolling along the main axis neither grows nor shrinks its items; they keep
    // their hypothetical sizes and may run past its edge.
    float flex_space = scroll_main ? max_content : inner_main;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        auto line = line_at(li);
        float len = line.empty() ? 0 : gap_main * float(line.size() - 1);
        for (auto& it : line)
            len += it.hyp + it.mar_main;
        if (finite(flex_space) && len > flex_space) {
            // Shrinking: items without an explicit minimum stop at their content's minimum.
            for (auto& it : line)
                if (!it.min_known) {
                    float m = auto_min_main(it.id, row, it.req);
                    it.min_main = it.main_given ? std::min(m, *it.main_given) : m;
                    it.min_known = true;
                    // A minimum found only now can raise the hypothetical size, which
                    // resolve_flexible reads, so this has to come before the call below.
                    it.hyp = std::max(std::min(it.base, it.max_main), it.min_main);
                }
        }
        resolve_flexible(line, flex_space, gap_main);
    }

    // Cross sizes.
    auto& line_cross = level.line_cross;
    line_cross.assign(lines.size(), 0);
    for (std::size_t li = 0; li < lines.size(); ++li) {
        for (auto& item : line_at(li)) {
            FlexItem* it = &item;
            if (it->cross_given)
                it->cross = *it->cross_given;
            else {
                // Cross sizes are asked for at the flexed main size, because the height of wrapped
                // text depends on the width it finally gets.
                Request cr = it->req;
                (row ? cr.width : cr.height) = it->target;
                // A stretched item in a single line of known cross size keeps the size set
                // earlier; both sizes are then fixed and layout returns without measuring. In the
                // other cases the content decides.
                if (!(it->align == Align::Stretch && inner_cross_def && !wrap))
                    (row ? cr.height : cr.width).reset();
                it->cross = clamp_size(cross_of(layout(it->id, cr)), it->min_cross, it->max_cross);
            }
            line_cross[li] = std::max(line_cross[li], it->cross + it->mar_cross);
        }
    }
    // Taken before any line is stretched, so it is the natural cross size and can be compared with
    // the container's to find the spare space.
    float total_cross = lines.empty() ? 0 : gap_cross * float(lines.size() - 1);
    for (float lc : line_cross)
        total_cross += lc;
    float inner_cross;
    if (known_cross)
        inner_cross = std::max(0.f, *known_cross - pb_cross);
    else {
        auto pc = row ? r.parent_height : r.parent_width;
        auto lo = resolve(row ? s.min_height : s.min_width, pc),
             hi = resolve(row ? s.max_height : s.max_width, pc);
        // An open cross size follows the lines and the container's own limits; the available cross
        // space does not bound it.
        inner_cross = std::max(0.f, clamp_size(total_cross + pb_cross, lo, hi) - pb_cross);
    }
    Size size = row ? Size { inner_main + pb_main, inner_cross + pb_cross }
                    : Size { inner_cross + pb_cross, inner_main + pb_main };
    // A measuring request ends here, before any origin or content extent is written.
    if (!r.perform)
        return size;

    // Lines across the cross axis.
    auto& line_pos = level.line_pos;
    line_pos.assign(lines.size(), 0);
    {
        // A single line takes the whole inner cross size, so items align within the container and
        // not merely within the tallest or widest item.
        if (!wrap && !scroll_cross)
            line_cross[0] = inner_cross;
        float free = scroll_cross ? 0 : inner_cross - total_cross;
        Align ac = s.align_content.value_or(Align::Stretch);
        float start = 0, between = 0;
        if (wrap && free > 0) {
            if (ac == Align::Stretch)
                for (float& lc : line_cross)
                    lc += free / float(lines.size());
            else if (ac == Align::Center)
                start = free / 2;
            else if (ac == Align::End)
                start = free;
        }
        float pos = (row ? box.bor_t + box.pad_t : box.bor_l + box.pad_l) + start;
        for (std::size_t li = 0; li < lines.size(); ++li) {
            line_pos[li] = pos;
            pos += line_cross[li] + gap_cross + between;
        }
    }

    // Main-axis positions and the final layout of every item.
    float content_end_main = 0, content_end_cross = 0;
    const float main_start = row ? box.bor_l + box.pad_l : box.bor_t + box.pad_t;
    for (std::size_t li = 0; li < lines.size(); ++li) {
        auto line = line_at(li);
        float used = line.empty() ? 0 : gap_main * float(line.size() - 1);
        for (auto& it : line)
            used += it.target + it.mar_main;
        // Counted from the flexed targets. It is negative when the items overflow, and positive
        // when they could not or did not take up all the space.
        float free = inner_main - used;
        float offset = 0, extra = 0;
        std::size_t n = line.size();
        // With 60 free and three items, SpaceBetween puts 30 between them, SpaceAround adds 20
        // between and 10 at the ends, and SpaceEvenly puts 15 everywhere. These three add nothing
        // when the items overflow, while Center and End accept a negative offset.
        switch (s.justify) {
        case Justify::Start:
            break;
        case Justify::Center:
            offset = free / 2;
            break;
        case Justify::End:
            offset = free;
            break;
        case Justify::SpaceBetween:
            if (free > 0 && n > 1)
                extra = free / float(n - 1);
            break;
        case Justify::SpaceAround:
            if (free > 0 && n > 0)
                extra = free / float(n), offset = extra / 2;
            break;
        case Justify::SpaceEvenly:
            if (free > 0 && n > 0)
                extra = free / float(n + 1), offset = extra;
            break;
        }
        // Overflowing items must not start before the edge of a scrolling container: the content
        // extent is measured from that edge, so it would not cover them.
        if (scroll_main)
            offset = std::max(0.f, offset);
        float pos = main_start + offset;
        for (auto& item : line) {
            FlexItem* it = &item;
            // Stretching is settled again because the line may have become larger since the item
            // was measured. An item with a cross size of its own keeps it.
            if (it->align == Align::Stretch && !it->cross_given)
                it->cross = clamp_size(
                    std::max(0.f, line_cross[li] - it->mar_cross), it->min_cross, it->max_cross);
            float cross_off = it->mar_cross_start;
            float slack = line_cross[li] - it->cross - it->mar_cross;
            if (it->align == Align::Center)
                cross_off += slack / 2;
            else if (it->align == Align::End)
                cross_off += slack;
            // Both sizes are fixed and the request is not eager, so an item with children is only
            // parked here and lays them out when they are asked for.
            Request fr;
            fr.width = row ? it->target : it->cross;
            fr.height = row ? it->cross : it->target;
            fr.avail_width = *fr.width;
            fr.avail_height = *fr.height;
            fr.parent_width = row
                ? (scroll_main ? std::nullopt : std::optional<float>(inner_main))
                : (scroll_cross ? std::nullopt : std::optional<float>(inner_cross));
            fr.parent_height = row
                ? (scroll_cross ? std::nullopt : std::optional<float>(inner_cross))
                : (scroll_main ? std::nullopt : std::optional<float>(inner_main));
            fr.perform = true;
            layout(it->id, fr);
            float m = pos + it->mar_main_start, c = line_pos[li] + cross_off;
            // The origin is the container's to write, relative to its border box; layout stores
            // only the item's size.
            nodes_[it->id].bounds.origin = row ? Point { m, c } : Point { c, m };
            // The trailing margin counts towards the content extent, so scrolling to the end shows
            // it as well.
            content_end_main
                = std::max(content_end_main, m + it->target + (it->mar_main - it->mar_main_start));
            content_end_cross = std::max(
                content_end_cross, c + it->cross + (it->mar_cross - it->mar_cross_start));
            pos += it->target + it->mar_main + gap_main + extra;
        }
    }
    // End padding and border are added after the last item, to match the start offsets already
    // contained in the positions.
    float end_pad_main = row ? box.pad_r + box.bor_r : box.pad_b + box.bor_b;
    float end_pad_cross = row ? box.pad_b + box.bor_b : box.pad_r + box.bor_r;
    Size content = row
        ? Size { content_end_main + end_pad_main, content_end_cross + end_pad_cross }
        : Size { content_end_cross + end_pad_cross, content_end_main + end_pad_main };
    nodes_[id].content
        = { std::max(size.width, content.width), std::max(size.height, content.height) };
    layout_absolute(id, box, size);
    return size;
}

// Called last by the block and flex routines, because insets and percentages here refer to the
// container's final size. These children take no space in the flow and do not enlarge the content
// extent.
void LayoutEngine::layout_absolute(LayoutId id, const Box& box, Size size)
{
    // The containing block is the parent's padding box.
    float cb_w = std::max(0.f, size.width - box.bor_l - box.bor_r);
    float cb_h = std::max(0.f, size.height - box.bor_t - box.bor_b);
    for (LayoutId c : children(id)) {
        const LayoutStyle& cs = *nodes_[c].style;
        if (cs.position != Position::Absolute || cs.display == Display::None)
            continue;
        Box cb = box_of(c, cb_w);
        auto l = resolve(cs.inset.left, cb_w), rt = resolve(cs.inset.right, cb_w);
        auto t = resolve(cs.inset.top, cb_h), b = resolve(cs.inset.bottom, cb_h);
        auto min_w = resolve(cs.min_width, cb_w), max_w = resolve(cs.max_width, cb_w);
        auto min_h = resolve(cs.min_height, cb_h), max_h = resolve(cs.max_height, cb_h);
        Request cr;
        cr.parent_width = cb_w;
        cr.parent_height = cb_h;
        cr.width = resolve(cs.width, cb_w);
        cr.height = resolve(cs.height, cb_h);
        // Two opposite insets fix a size the style leaves open: in a block 400 wide, left 10 and
        // right 30 give 360 without margins. A width from the style takes precedence.
        if (!cr.width && l && rt)
            cr.width = std::max(0.f, cb_w - *l - *rt - cb.mar_x());
        if (!cr.height && t && b)
            cr.height = std::max(0.f, cb_h - *t - *b - cb.mar_y());
        if (cr.width)
            cr.width = clamp_size(*cr.width, min_w, max_w);
        if (cr.height)
            cr.height = clamp_size(*cr.height, min_h, max_h);
        cr.avail_width = max_content;
        cr.avail_height = max_content;
        // Measures in unbounded space to learn the content width. When both sizes are already set,
        // layout returns them directly.
        Size measured = layout(c, cr);
        // An open width follows the content but stops at the room the insets leave: content 500
        // wide in a block of 300 with left 20 becomes 280.
        cr.width = cr.width.value_or(
            std::min(measured.width, std::max(0.f, cb_w - l.value_or(0) - rt.value_or(0))));
        // The height is asked for again with the width now fixed, since a narrower width can make
        // the content taller.
        if (!cr.height) {
            Request hr = cr;
            cr.height = layout(c, hr).height;
        }
        cr.perform = true;
        Size cs_size = layout(c, cr);
        // The left inset wins over the right one. With only right 10, a child 100 wide in a block
        // of 400 lands 290 past the left border, less its right margin. With neither, it sits at
        // the start of the content area, whatever siblings come before it.
        float x = l ? box.bor_l + *l + cb.mar_l
            : rt    ? box.bor_l + cb_w - *rt - cs_size.width - cb.mar_r
                    : box.bor_l + box.pad_l + cb.mar_l;
        // The same order holds vertically: top, then bottom, then the start of the content area.
        float y = t ? box.bor_t + *t + cb.mar_t
            : b     ? box.bor_t + cb_h - *b - cs_size.height - cb.mar_b
                    : box.bor_t + box.pad_t + cb.mar_t;
        nodes_[c].bounds.origin = { x, y };
    }
}

} // namespace ui
