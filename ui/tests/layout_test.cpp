/*
 * Builds small trees of boxes, lays them out in a given space and compares the resulting
 * rectangles with values worked out by hand. Children are added before their parent, because a
 * node takes the ids of its children when it is made. compute() then runs on the root, and only
 * after that are bounds() and content_size() read. Bounds are relative to the parent's outer
 * corner, so a child's expected origin includes the parent's border and padding. The last two
 * tests compare results between passes and between requests, where a stale kept size would show.
 */
#include "ui/layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ui;

// Sets no direction, so the tests rely on a row being the default; flex_col() starts from this
// style and changes the direction alone.
LayoutStyle flex_row()
{
    LayoutStyle s;
    s.display = Display::Flex;
    return s;
}
LayoutStyle flex_col()
{
    LayoutStyle s = flex_row();
    s.direction = FlexDirection::Column;
    return s;
}
// Grow and shrink stay at their defaults, so a caller whose box must hold its size when space is
// short, like the icon or the cards, sets shrink to 0 itself.
LayoutStyle sized(float w, float h)
{
    LayoutStyle s;
    s.width = w;
    s.height = h;
    return s;
}
// A leaf whose content is `w` wide at max-content and `min_w` at min-content.
MeasureFn fixed(float w, float h, float min_w = -1)
{
    // The four arguments are the known width and height, then the available width and height. Both
    // heights are ignored here, so the reported height is `h` whatever is asked.
    return [=](std::optional<float> kw, std::optional<float>, float aw, float) {
        // A negative `min_w` means content that can't narrow: the minimum equals `w`, and the next
        // line then yields `w` for every available width.
        float mn = min_w < 0 ? w : min_w;
        // A known width wins. Otherwise an available width of 0 is the request for min-content,
        // and other widths are clamped between the two content sizes. With fixed(400, 10, 200), 0
        // gives 200, 150 gives 200, 300 gives 300 and 1000 gives 400.
        float width = kw ? *kw : (aw == 0 ? mn : std::min(w, std::max(mn, aw)));
        return Size { width, h };
    };
}

// The checks don't stop the test, so one wrong node still reports its four numbers and the nodes
// after it. Comparison is by float tolerance, since percentages and centring give values that
// aren't exact.
void expect_bounds(LayoutEngine& e, LayoutId id, Bounds want, const char* what)
{
    Bounds got = e.bounds(id);
    EXPECT_FLOAT_EQ(got.origin.x, want.origin.x) << what;
    EXPECT_FLOAT_EQ(got.origin.y, want.origin.y) << what;
    EXPECT_FLOAT_EQ(got.size.width, want.size.width) << what;
    EXPECT_FLOAT_EQ(got.size.height, want.size.height) << what;
}

// The search bar of the Hosts page: a 44 px row with 16 px side padding, a bottom border, an
// input frame that grows and a button sized by its label.
TEST(Layout, HostsSearchBar)
{
    LayoutEngine e;
    LayoutStyle icon_s = sized(14, 14);
    icon_s.shrink = 0;
    LayoutId icon = e.add_node(icon_s, {});
    LayoutStyle input_s;
    input_s.grow = 1;
    input_s.shrink = 1;
    // A zero basis makes the input start from nothing instead of its 300 px of content, and `grow`
    // then hands it the free space. Its measure has a minimum of 0, so the content sets no floor
    // either.
    input_s.basis = pct(0);
    LayoutId input = e.add_leaf(input_s, fixed(300, 17, 0));
    LayoutId chord = e.add_leaf(LayoutStyle {}, fixed(46, 14));
    LayoutStyle frame_s = flex_row();
    frame_s.align_items = Align::Center;
    frame_s.gap_x = 8;
    frame_s.min_height = 32;
    frame_s.height = 32;
    frame_s.padding.left = frame_s.padding.right = 10;
    frame_s.border = Edges<float>::all(1);
    frame_s.grow = 1;
    frame_s.basis = pct(0);
    LayoutId frame_kids[] = { icon, input, chord };
    LayoutId frame = e.add_node(frame_s, frame_kids);
    LayoutId label = e.add_leaf(LayoutStyle {}, fixed(48, 16));
    LayoutStyle button_s = flex_row();
    button_s.align_items = Align::Center;
    button_s.justify = Justify::Center;
    button_s.height = 30;
    // The button has no width of its own: 48 for the label, 24 of padding and 2 of border make the
    // 74 px that the frame has to leave free.
    button_s.padding.left = button_s.padding.right = 12;
    button_s.border = Edges<float>::all(1);
    LayoutId button_kids[] = { label };
    LayoutId button = e.add_node(button_s, button_kids);
    LayoutStyle bar_s = flex_row();
    bar_s.grow = 0;
    bar_s.shrink = 0;
    bar_s.align_items = Align::Center;
    bar_s.gap_x = 10;
    bar_s.height = 44;
    bar_s.padding.left = bar_s.padding.right = 16;
    // The border takes its pixel from the 44, so children are centred in 43: the frame sits at (43
    // - 32) / 2 = 5.5.
    bar_s.border.bottom = 1;
    LayoutId bar_kids[] = { frame, button };
    LayoutId bar = e.add_node(bar_s, bar_kids);
    LayoutStyle column_s = flex_col();
    column_s.grow = 1;
    column_s.min_width = column_s.min_height = 0;
    LayoutId column_kids[] = { bar };
    LayoutId column = e.add_node(column_s, column_kids);
    e.compute(column, { 1200, 800 });

    expect_bounds(e, bar, { { 0, 0 }, { 1200, 44 } }, "bar");
    expect_bounds(
        e, button, { { 1200 - 16 - 74, 6.5f }, { 74, 30 } }, "button"); // (43 - 30) / 2 above
    expect_bounds(e, frame, { { 16, 5.5f }, { 1200 - 32 - 10 - 74, 32 } }, "frame");
    expect_bounds(e, icon, { { 11, 9 }, { 14, 14 } }, "icon"); // 1 px border + (30 - 14) / 2
    // The input takes what the icon, the chord label, the gaps and the padding leave.
    expect_bounds(e, input, { { 11 + 14 + 8, 7.5f }, { 1084 - 22 - 14 - 46 - 16, 17 } }, "input");
    expect_bounds(e, chord, { { 1084 - 11 - 46, 9 }, { 46, 14 } }, "chord");
    // Relative to the button: 1 + 12 = 13 across, and 1 + (28 - 16) / 2 = 7 down, where 28 is the
    // height inside the borders.
    expect_bounds(e, label, { { 13, 7 }, { 48, 16 } }, "label");
}

// Padding leaves 768 px for the cards. Three of them with two gaps take 3 * 240 + 2 * 12 = 744,
// and a fourth would need 996, so seven cards make rows of 3, 3 and 1.
TEST(Layout, CardGridWrapsIntoRows)
{
    LayoutEngine e;
    std::vector<LayoutId> cards;
    for (int i = 0; i < 7; ++i) {
        LayoutStyle c = sized(240, 120);
        c.shrink = 0;
        cards.push_back(e.add_node(c, {}));
    }
    LayoutStyle grid = flex_row();
    grid.wrap = FlexWrap::Wrap;
    grid.gap_x = grid.gap_y = 12;
    grid.padding.left = grid.padding.right = 16;
    LayoutId g = e.add_node(grid, cards);
    LayoutStyle scroll = flex_col();
    // Lower than the 384 px the three rows need, so the test shows that the grid keeps its full
    // height and the excess turns up in content_size() rather than in the bounds.
    scroll.height = 300;
    scroll.overflow_y = Overflow::Scroll;
    LayoutId sc_kids[] = { g };
    LayoutId sc = e.add_node(scroll, sc_kids);
    e.compute(sc, { 800, 600 });

    expect_bounds(e, g, { { 0, 0 }, { 800, 3 * 120 + 2 * 12 } }, "grid");
    expect_bounds(e, cards[2], { { 16 + 2 * 252, 0 }, { 240, 120 } }, "third card, first row");
    expect_bounds(e, cards[3], { { 16, 132 }, { 240, 120 } }, "fourth card wraps");
    expect_bounds(e, cards[6], { { 16, 264 }, { 240, 120 } }, "seventh card, third row");
    EXPECT_FLOAT_EQ(e.bounds(sc).size.height, 300);
    EXPECT_FLOAT_EQ(e.content_size(sc).height, 384); // what the column can scroll over
}

// Insets are measured from the inside of the parent's border: a 400 by 300 box with a 2 px border
// gives an area of 396 by 296 starting at (2, 2). Percentages use that area too, so half the width
// is 198 and not 200.
TEST(Layout, AbsoluteChildrenUseInsetsOfTheirParent)
{
    LayoutEngine e;
    LayoutStyle cover;
    cover.position = Position::Absolute;
    // With no width or height set, opposite insets of 0 stretch the box over the whole area.
    cover.inset = Edges<Length>::all(0);
    LayoutId a = e.add_node(cover, {});
    LayoutStyle marker = sized(50, 10);
    marker.position = Position::Absolute;
    marker.inset.top = 20;
    marker.inset.left = pct(0.5f);
    LayoutId b = e.add_node(marker, {});
    LayoutStyle corner = sized(30, 30);
    corner.position = Position::Absolute;
    // Only the right and bottom insets are set, so the position is counted back from the far
    // edges: 2 + 396 - 8 - 30 = 358 across and 258 down.
    corner.inset.right = 8;
    corner.inset.bottom = 8;
    LayoutId c = e.add_node(corner, {});
    LayoutId flow = e.add_node(sized(100, 40), {}); // absolute siblings take no room
    LayoutStyle parent = flex_col();
    parent.width = 400;
    parent.height = 300;
    parent.border = Edges<float>::all(2);
    // Two absolute boxes come before `flow`, which must still land at the very top of the column.
    LayoutId kids[] = { a, b, flow, c };
    LayoutId p = e.add_node(parent, kids);
    e.compute(p, { 1000, 1000 });

    expect_bounds(e, a, { { 2, 2 }, { 396, 296 } }, "cover");
    expect_bounds(e, b, { { 2 + 198, 22 }, { 50, 10 } }, "marker at half the width");
    expect_bounds(e, c, { { 2 + 396 - 8 - 30, 2 + 296 - 8 - 30 }, { 30, 30 } }, "corner");
    expect_bounds(e, flow, { { 2, 2 }, { 100, 40 } }, "in-flow child");
}

// An empty optional leaves the style's field unset, which differs from 0: unset keeps the
// automatic minimum taken from the content, while 0 removes it.
struct ClampCase {
    const char* name;
    std::optional<float> a_min, a_max, b_min;
    float a_basis_content, b_basis_content; // max-content widths (min-content is half)
    bool basis_zero;
    float want_a, want_b;
};

// Two items share a row of 300. When one hits a limit it is frozen there and the other takes what
// is left. In the last case an even split would give 150 each, but the second item can't go below
// half of 500, so it gets 250 and the first 50.
TEST(Layout, MinAndMaxSizesClampFlexing)
{
    const ClampCase cases[] = {
        { "growing items freeze at their minimum", 200, {}, 0, 0, 0, true, 200, 100 },
        { "growing items freeze at their maximum", 0, 50, 0, 0, 0, true, 50, 250 },
        { "shrinking stops at the content minimum", {}, {}, 0, 400, 400, false, 200, 100 },
        { "min 0 lets items shrink below their content", 0, {}, 0, 400, 400, false, 150, 150 },
        { "basis 0 items never shrink below their content", {}, {}, {}, 100, 500, true, 50, 250 },
    };
    for (const auto& c : cases) {
        LayoutEngine e;
        auto item = [&](std::optional<float> mn, std::optional<float> mx, float content) {
            LayoutStyle s;
            s.grow = 1;
            if (c.basis_zero)
                s.basis = pct(0);
            if (mn)
                s.min_width = *mn;
            if (mx)
                s.max_width = *mx;
            // An item without content becomes an empty node, so no measure adds a minimum of its
            // own.
            return content > 0 ? e.add_leaf(s, fixed(content, 10, content / 2)) : e.add_node(s, {});
        };
        LayoutId a = item(c.a_min, c.a_max, c.a_basis_content);
        LayoutId b = item(c.b_min, {}, c.b_basis_content);
        LayoutStyle row = flex_row();
        row.width = 300;
        LayoutId kids[] = { a, b };
        LayoutId r = e.add_node(row, kids);
        e.compute(r, { 1000, 100 });
        EXPECT_FLOAT_EQ(e.bounds(a).size.width, c.want_a) << c.name;
        EXPECT_FLOAT_EQ(e.bounds(b).size.width, c.want_b) << c.name;
        // The row has no gap or padding, so the second item must begin exactly where the first
        // ends.
        EXPECT_FLOAT_EQ(e.bounds(b).origin.x, c.want_a) << c.name;
    }
}

// The block's 520 px less 20 of padding give the text a width of 500, hence two rows of 20. The
// next child starts at 10 + 40 + 4 = 54, and its left margin of -6 pulls it from 10 to 4.
TEST(Layout, BlockFlowStacksAndStretchesChildren)
{
    LayoutEngine e;
    LayoutId text = e.add_leaf(
        LayoutStyle {}, [](std::optional<float> kw, std::optional<float>, float aw, float) {
            // 1000 px of text at 20 px per row: the row count follows the width.
            float w = kw ? *kw : std::min(aw, 1000.f);
            return Size { w, 20 * std::ceil(1000 / w) };
        });
    LayoutStyle narrow = sized(50, 10);
    narrow.margin.top = 4;
    narrow.margin.left = -6;
    LayoutId fixed_child = e.add_node(narrow, {});
    LayoutStyle block;
    block.padding = Edges<Length>::all(10);
    LayoutId kids[] = { text, fixed_child };
    LayoutId root = e.add_node(block, kids);
    e.compute(root, { 520, 900 });
    expect_bounds(e, text, { { 10, 10 }, { 500, 40 } }, "text wraps at the block's width");
    expect_bounds(e, fixed_child, { { 4, 54 }, { 50, 10 } }, "negative margin");
    // The root sets no height and takes the 900 it is offered, not the 74 its content needs.
    EXPECT_FLOAT_EQ(e.bounds(root).size.height, 900);
}

// The rows need 5 * 36 = 180 px in a column that gets 144 - 44 = 100. They must overflow at full
// height, or there would be nothing to scroll.
TEST(Layout, ScrollContainerDoesNotShrinkItsRows)
{
    LayoutEngine e;
    std::vector<LayoutId> rows;
    for (int i = 0; i < 5; ++i) {
        LayoutStyle r;
        r.height = 36;
        // The measure reports a height of 10, so the 36 expected below can only come from the
        // style.
        rows.push_back(e.add_leaf(r, fixed(10, 10)));
    }
    LayoutStyle col = flex_col();
    col.overflow_y = Overflow::Scroll;
    col.grow = 1;
    col.min_height = 0;
    col.padding.bottom = 16;
    LayoutId c = e.add_node(col, rows);
    LayoutStyle page = flex_col();
    LayoutId header = e.add_node(sized(100, 44), {});
    LayoutId kids[] = { header, c };
    LayoutId p = e.add_node(page, kids);
    e.compute(p, { 300, 144 });
    expect_bounds(e, c, { { 0, 44 }, { 300, 100 } }, "column takes the rest");
    expect_bounds(e, rows[4], { { 0, 144 }, { 300, 36 } }, "last row keeps its height");
    // The bottom padding counts as scrollable content, so the end of the scroll range leaves room
    // under the last row.
    EXPECT_FLOAT_EQ(e.content_size(c).height, 5 * 36 + 16);
}

// With a rem of 20, the middle box is half of 800 wide and has 10 px of padding on each side,
// leaving 380. A quarter of that is 95, and 1.5 rem is 30.
TEST(Layout, PercentagesRemsAndDeepQueries)
{
    LayoutEngine e;
    e.set_rem_size(20);
    LayoutStyle leaf;
    leaf.width = pct(0.25f);
    leaf.height = rems(1.5f);
    LayoutId deep = e.add_node(leaf, {});
    LayoutStyle mid;
    mid.padding = Edges<Length>::all(rems(0.5f));
    mid.width = pct(0.5f);
    mid.height = 100;
    LayoutId mid_kids[] = { deep };
    LayoutId m = e.add_node(mid, mid_kids);
    LayoutStyle root = flex_row();
    root.width = 800;
    root.height = 200;
    LayoutId root_kids[] = { m };
    LayoutId r = e.add_node(root, root_kids);
    e.compute(r, { 1000, 1000 });
    // Asked for first, before its parent: its ancestors are placed on the way.
    expect_bounds(
        e, deep, { { 10, 10 }, { 95, 30 } }, "a quarter of the parent's inner width, 1.5 rem high");
    expect_bounds(e, m, { { 0, 0 }, { 400, 100 } }, "half of the row");
}

// What a layout keeps between passes must not outlive the space it was made for: the same tree
// laid out again, in one engine, in spaces of other sizes ends where a fresh engine does. The
// trees hold what the kept results depend on: lengths in percentages of the parent (sizes,
// bounds, paddings, margins), rems, and sizes the parent fixes in spaces of other sizes.
TEST(Layout, ATreeLaidOutAgainInAnotherSpaceMatchesAFreshLayout)
{
    using Build = LayoutId (*)(LayoutEngine&);
    struct Case {
        const char* what;
        Build build;
    };
    const Case cases[] = {
        { "flex row of percentage paddings, margins and minimums",
            [](LayoutEngine& e) {
                LayoutStyle padded;
                padded.padding = Edges<Length>::all(pct(0.05f));
                LayoutId inner = e.add_leaf({}, fixed(60, 20, 10));
                LayoutId in_padded[] = { inner };
                LayoutId a = e.add_node(padded, in_padded);
                LayoutStyle spaced;
                spaced.margin.left = pct(0.1f);
                spaced.grow = 1;
                LayoutId b = e.add_leaf(spaced, fixed(80, 20, 30));
                LayoutStyle least;
                least.min_width = pct(0.3f);
                // The leaf's content is 500 high in a row of 300, so this bound really takes
                // effect.
                least.max_height = pct(0.5f);
                LayoutId c = e.add_leaf(least, fixed(40, 500));
                LayoutStyle row = flex_row();
                row.width = pct(1);
                row.height = 300;
                row.gap_x = pct(0.02f);
                LayoutId kids[] = { a, b, c };
                return e.add_node(row, kids);
            } },
        { "column of percentage heights in a block",
            [](LayoutEngine& e) {
                LayoutStyle half;
                half.height = pct(0.5f);
                half.width = pct(0.75f);
                LayoutId a = e.add_leaf(half, fixed(10, 10));
                LayoutStyle rest;
                rest.grow = 1;
                rest.padding.top = rems(1);
                LayoutId b = e.add_leaf(rest, fixed(30, 12));
                LayoutStyle col = flex_col();
                col.height = pct(0.8f);
                LayoutId in_col[] = { a, b };
                LayoutId c = e.add_node(col, in_col);
                LayoutStyle block;
                block.padding = Edges<Length>::all(px(8));
                LayoutId in_block[] = { c };
                return e.add_node(block, in_block);
            } },
        { "wrapping cards and an absolute badge",
            [](LayoutEngine& e) {
                std::vector<LayoutId> cards;
                for (int i = 0; i < 6; ++i) {
                    LayoutStyle card;
                    card.width = pct(0.3f);
                    // The minimum matters in the narrowest space: at 333 px, 30% is under 98, so
                    // the cards are held at 120 and two fit in a row instead of three.
                    card.min_width = 120;
                    card.shrink = 0;
                    card.margin.bottom = 6;
                    cards.push_back(e.add_leaf(card, fixed(50, 40)));
                }
                LayoutStyle badge;
                badge.position = Position::Absolute;
                badge.inset.right = pct(0.1f);
                badge.inset.top = 4;
                badge.width = pct(0.2f);
                cards.push_back(e.add_leaf(badge, fixed(20, 10)));
                LayoutStyle grid = flex_row();
                grid.wrap = FlexWrap::Wrap;
                grid.padding.left = pct(0.02f);
                return e.add_node(grid, cards);
            } },
    };
    // Neighbouring entries change the width alone, then both sides, and the last repeats the
    // first, so a result kept from an earlier pass can be wrong for either side or wrongly come
    // back.
    const Size spaces[]
        = { { 1000, 600 }, { 600, 600 }, { 1000, 400 }, { 333, 900 }, { 1000, 600 } };
    for (const Case& c : cases) {
        LayoutEngine again;
        again.set_rem_size(20);
        const LayoutId root = c.build(again);
        for (Size space : spaces) {
            again.compute(root, space);
            LayoutEngine fresh;
            fresh.set_rem_size(20);
            c.build(fresh);
            fresh.compute(root, space);
            // Ids are compared one to one, and `root` from the first engine is used in the second.
            // That works because the same builder adds the same nodes in the same order; the count
            // is checked first so that the loop asks both engines for ids they have.
            ASSERT_EQ(again.node_count(), fresh.node_count());
            for (LayoutId id = 0; id < fresh.node_count(); ++id) {
                std::string what = std::string(c.what) + ", node " + std::to_string(id) + " at "
                    + std::to_string(int(space.width)) + "x" + std::to_string(int(space.height));
                expect_bounds(again, id, fresh.bounds(id), what.c_str());
            }
        }
    }
}

// A node is asked for its size under several requests in one layout (its parent's measures,
// its cross size, its final pass); what it kept for one request must not answer another.
TEST(Layout, KeptMeasuresAnswerOnlyTheRequestTheyWereMadeFor)
{
    struct Case {
        const char* what;
        // Returns the root and writes the id of the node under test to `probe`, which needn't be
        // the root's direct child.
        LayoutId (*build)(LayoutEngine&, LayoutId& probe);
        Size space;
        Bounds want; // of the probe
    };
    const Case cases[] = {
        { "text that wraps to its width, shrunk in a row: measured at its own width",
            [](LayoutEngine& e, LayoutId& probe) {
                // 600 px of text, 100 px its longest word, 20 px a line.
                probe = e.add_leaf(
                    {},
                    [](std::optional<float> kw, std::optional<float>, float aw, float) {
                        // The height depends on the width: 600 px wide is one line, 500 is two and
                        // 200 is three. A height kept from a wider request would be too small.
                        float w = kw ? *kw : (aw == 0 ? 100.f : std::min(aw, 600.f));
                        return Size { w, 20 * std::ceil(600 / w) };
                    },
                    Measures::WidthOnly);
                LayoutStyle side = sized(300, 40);
                // The neighbour gives nothing up, so the text alone absorbs the overflow of 600 +
                // 300 - 500 = 400 and ends 200 wide and 60 high.
                side.shrink = 0;
                LayoutId other = e.add_node(side, {});
                LayoutStyle row = flex_row();
                // Without this the row would stretch the text to its own height and hide a wrong
                // measured one.
                row.align_items = Align::Start;
                LayoutId kids[] = { probe, other };
                return e.add_node(row, kids);
            },
            { 500, 400 }, { { 0, 0 }, { 200, 60 } } },
        { "a leaf whose width follows the height it is given, in a row stretched later",
            [](LayoutEngine& e, LayoutId& probe) {
                probe = e.add_leaf(
                    {}, [](std::optional<float> kw, std::optional<float> kh, float, float) {
                        // Asked with no size known, the leaf is 10 by 10. Asked again with the
                        // row's height of 10 known, it is 2 * 10 = 20 wide, so the first answer
                        // must not serve for the second.
                        return Size { kw ? *kw : kh ? 2 * *kh : 10.f, kh ? *kh : 10.f };
                    });
                LayoutId in_row[] = { probe };
                LayoutId row = e.add_node(flex_row(), in_row);
                LayoutId in_col[] = { row };
                return e.add_node(flex_col(), in_col);
            },
            { 500, 400 }, { { 0, 0 }, { 20, 10 } } },
        { "a percentage height in a block of open height: placed again at the block's height",
            [](LayoutEngine& e, LayoutId& probe) {
                LayoutStyle half;
                // While the block's height is open, the percentage has nothing to refer to and the
                // leaf counts with its content height of 10. With the 100 of `tall` the block
                // becomes 110 high, and only then does half of it give 55.
                half.height = pct(0.5f);
                probe = e.add_leaf(half, fixed(10, 10));
                LayoutId tall = e.add_node(sized(20, 100), {});
                LayoutId in_block[] = { probe, tall };
                LayoutId block = e.add_node(LayoutStyle {}, in_block);
                LayoutId in_root[] = { block };
                return e.add_node(LayoutStyle {}, in_root);
            },
            { 500, 400 }, { { 0, 0 }, { 500, 55 } } },
    };
    for (const Case& c : cases) {
        LayoutEngine e;
        LayoutId probe = 0;
        const LayoutId root = c.build(e, probe);
        e.compute(root, c.space);
        expect_bounds(e, probe, c.want, c.what);
    }
}

} // namespace
