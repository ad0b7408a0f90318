// Input-method compositions and questions through the platform input handler, in UTF-16
// units: growing compositions, unmark, empty compositions, characters outside the BMP,
// read-only inputs and the point and range queries.

#include "widget-kit/kit/text_input/input_handler.hpp"
#include "widget-kit/tests/text_input_fixture.hpp"

#include <gtest/gtest.h>

using namespace text_input_test;
using widget_kit::kit::ByteRange;

namespace {

// Tests click the input before asking for the handler, as the window offers one for the input that
// has the focus.
ui::InputHandler& handler(InputWindow& w)
{
    auto* h = w.view().window().input_handler();
    EXPECT_TRUE(h);
    return *h;
}

TEST(TextInputIme, CompositionIsMarkedAndUnmarkKeepsIt)
{
    InputWindow w({ single() });
    w.click();
    w.view().simulate_input("x");
    // The composition grows by one character of three UTF-8 bytes at a time. Each step replaces
    // the marked text of the step before, so the text stays "x" plus the newest composition.
    for (std::string pre :
        { "\xE3\x81\xAB", "\xE3\x81\xAB\xE3\x81\xBB", "\xE3\x81\xAB\xE3\x81\xBB\xE3\x82\x93" }) {
        w.view().simulate_ime(pre, std::nullopt);
        EXPECT_EQ(w.text(), "x" + pre);
        ASSERT_TRUE(w.read().marked_range);
        EXPECT_EQ(*w.read().marked_range, (ByteRange { 1, 1 + pre.size() }));
        // Without a requested selection the caret goes to the end of the marked text.
        EXPECT_EQ(w.read().selected_range, (ByteRange { 1 + pre.size(), 1 + pre.size() }));
        // The handler counts UTF-16 units while the state counts bytes. With two characters the
        // mark is 1..7 in bytes but 1..3 in units, hence the division by 3.
        EXPECT_EQ(handler(w).marked_text_range(), (ui::Range16 { 1, 1 + pre.size() / 3 }));
    }
    // The handler is called directly here, so the call is wrapped in an app update and the app is
    // run afterwards to let the change settle.
    w.app().app().update([&](ui::App&) { handler(w).unmark_text(); });
    w.app().run_until_parked();
    EXPECT_FALSE(w.read().marked_range);
    EXPECT_EQ(w.text(), "x\xE3\x81\xAB\xE3\x81\xBB\xE3\x82\x93");
    // Committing after the composition appends.
    w.view().simulate_input("!");
    EXPECT_EQ(w.text(), "x\xE3\x81\xAB\xE3\x81\xBB\xE3\x82\x93!");
}

TEST(TextInputIme, EmptyCompositionRemovesTheMarkedText)
{
    InputWindow w({ single() });
    w.click();
    w.view().simulate_ime("abc", ui::Range16 { 1, 1 });
    EXPECT_EQ(w.read().selected_range, (ByteRange { 1, 1 })); // the requested caret inside the text
    // The empty string replaces the marked "abc" and leaves nothing to mark, so the mark is
    // cleared rather than kept as an empty range.
    w.view().simulate_ime("", std::nullopt);
    EXPECT_EQ(w.text(), "");
    EXPECT_FALSE(w.read().marked_range);
}

TEST(TextInputIme, CommittedCompositionReplacesTheMarkedText)
{
    InputWindow w({ single() });
    w.click();
    w.view().simulate_ime("ka", std::nullopt);
    // Typed text goes over the marked range, so no "ka" is left beside the committed character.
    w.view().simulate_input("\xE3\x81\x8B");
    EXPECT_EQ(w.text(), "\xE3\x81\x8B");
    EXPECT_FALSE(w.read().marked_range);
}

TEST(TextInputIme, CharactersOutsideTheBmpCountTwoUnits)
{
    InputWindow w({ single() });
    w.click();
    // The literal is split because a hex escape takes as many hex digits as follow: without the
    // break, the b would become part of the last escape.
    w.view().simulate_input("a\xF0\x9F\x98\x80"
                            "b");
    w.view().simulate_keystrokes("ctrl-a");
    auto sel = handler(w).selected_text_range();
    ASSERT_TRUE(sel);
    // One unit for a, two for the emoji's surrogate pair and one for b make 4, although the text
    // is 6 bytes long.
    EXPECT_EQ(sel->range, (ui::Range16 { 0, 4 }));
    ui::Range16 used;
    // Units 1..3 hold both halves of the pair; used reports the range that the returned text
    // really covers.
    EXPECT_EQ(handler(w).text_for_range({ 1, 3 }, used), "\xF0\x9F\x98\x80");
    EXPECT_EQ(used, (ui::Range16 { 1, 3 }));
}

TEST(TextInputIme, ReadOnlyInputIgnoresTypingAndComposing)
{
    // The flag is set before the entity exists, so the input is read-only from its first layout.
    // Typing and composing are tried separately because they arrive by different calls.
    InputWindow w({ single() }, { 420, 300 }, [](TextInput& t) { t.read_only = true; });
    w.click();
    w.view().simulate_input("abc");
    w.view().simulate_ime("de", std::nullopt);
    EXPECT_EQ(w.text(), "");
    EXPECT_FALSE(w.read().marked_range);
}

TEST(TextInputIme, PointAndRangeQueries)
{
    InputWindow w({ single() });
    w.click();
    w.view().simulate_input("hello");
    auto b = w.text_bounds();
    auto& h = handler(w);
    // A point left of the text has no index, while one inside the bounds but past the last letter
    // gives the end, 5.
    EXPECT_FALSE(h.character_index_for_point({ b.origin.x - 3, b.origin.y + 5 }));
    EXPECT_EQ(h.character_index_for_point({ b.origin.x + b.size.width - 1, b.origin.y + 5 }), 5u);
    EXPECT_EQ(h.character_index_for_point({ b.origin.x + 0.5f, b.origin.y + 5 }), 0u);
    auto r0 = h.bounds_for_range({ 0, 0 }), r3 = h.bounds_for_range({ 3, 3 });
    ASSERT_TRUE(r0 && r3);
    EXPECT_FLOAT_EQ(r0->origin.x, b.origin.x);
    EXPECT_GT(r3->origin.x, r0->origin.x);
    // An empty range is answered with the caret's box, 2 wide and 16 high, not with a box of zero
    // width.
    EXPECT_FLOAT_EQ(r0->size.width, 2);
    EXPECT_FLOAT_EQ(r0->size.height, 16);
}

} // namespace

namespace {

TEST(TextInputIme, CompositionWithBrokenBytesStoresValidText)
{
    InputWindow w({ single() });
    w.click();
    // The byte FF cannot occur in UTF-8. It is stored as the three-byte replacement character, so
    // the mark covers 1 + 3 + 1 = 5 bytes of the stored text, not the 3 bytes passed in.
    w.view().simulate_ime("a\xFF"
                          "b",
        std::nullopt);
    EXPECT_EQ(w.text(),
        "a\xEF\xBF\xBD"
        "b");
    ASSERT_TRUE(w.read().marked_range);
    EXPECT_EQ(*w.read().marked_range, (ByteRange { 0, 5 }));
}

} // namespace
