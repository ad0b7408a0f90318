/*
 * Runs the editing, movement and selection methods of TextInput on small texts and checks the
 * resulting text, selection and signal flags. The earlier tests call the methods directly through
 * InputFixture; the last ones go through the action registry, the default bindings and a window,
 * where a chord becomes an action and the action reaches a handler on the focused element.
 * Positions are byte offsets into UTF-8, while caret steps move by whole clusters. Vertical moves
 * ask layout queries that are installed from outside, so the tests that need them share a fixture
 * that installs and removes them.
 */
#include "text_input_model_fixture.hpp"

#include "ui/keymap.hpp"
#include "ui/window.hpp"
#include "widget-kit/kit/text_input/layout_queries.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace text_input_testing;
namespace kit = widget_kit::kit;

// The samples are spelled as escapes, which fixes the byte lengths that the offsets below are
// built from: 2, 3, 8, 8, 11, 9 and 3 in this order.
const char* kEAcute = "\xC3\xA9";
const char* kCombining = "e\xCC\x81"; // e + U+0301
const char* kThumbTone = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"; // U+1F44D U+1F3FD
const char* kFlag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"; // regional indicators F R
const char* kFamily = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // woman ZWJ girl
const char* kConjunct = "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7"; // ka virama ssa (GB9c)
const char* kWide = "\xE6\xBC\xA2"; // a CJK ideograph

TEST(TextInputActions, BackspaceAndDeleteRemoveWholeClusters)
{
    for (std::string cluster : { std::string(kEAcute), std::string(kCombining),
             std::string(kThumbTone), std::string(kFlag), std::string(kFamily),
             std::string(kConjunct), std::string(kWide), std::string("\r\n") }) {
        InputFixture f(multi_line());
        f.set_text("x" + cluster + "y");
        // The caret sits right behind the cluster, so a single backspace has to take all of it;
        // for kFamily that is 11 bytes in three code points.
        f.select(1 + cluster.size(), 1 + cluster.size());
        f.act(&TextInput::backspace);
        EXPECT_EQ(f.text(), "xy") << cluster;
        f.set_text("x" + cluster + "y");
        f.select(1, 1);
        f.act(&TextInput::delete_forward);
        EXPECT_EQ(f.text(), "xy") << cluster;
        // Two equal clusters in a row show that a step stops between them. Two flags are four
        // regional indicators that pair up from the start of the run, so the first step from
        // offset 1 must end at 9, not at 5 or 17.
        f.set_text("x" + cluster + cluster + "y");
        f.select(1, 1);
        f.act(&TextInput::right);
        EXPECT_EQ(f.selection().start, 1 + cluster.size()) << cluster;
        f.act(&TextInput::left);
        EXPECT_EQ(f.selection().start, 1u) << cluster;
    }
}

TEST(TextInputActions, DeletionsAtTheEdgesAndWithSelection)
{
    InputFixture f;
    f.set_text("abc");
    f.select(0, 0);
    f.act(&TextInput::backspace);
    EXPECT_EQ(f.text(), "abc");
    f.select(3, 3);
    f.act(&TextInput::delete_forward);
    EXPECT_EQ(f.text(), "abc");
    f.select(1, 3);
    f.act(&TextInput::backspace);
    EXPECT_EQ(f.text(), "a");
    f.set_text("foo bar baz");
    // The deletion starts from the end of the text, where set_text left the caret. The word goes
    // and the space before it stays.
    f.act(&TextInput::delete_word_left);
    EXPECT_EQ(f.text(), "foo bar ");
    f.select(0, 0);
    // To the right the deletion stops at the end of the word, so the space behind "foo" stays as
    // well.
    f.act(&TextInput::delete_word_right);
    EXPECT_EQ(f.text(), " bar ");
}

TEST(TextInputActions, LeftRightCollapseAndSignalAtEdges)
{
    InputFixture f;
    f.set_text("abcd");
    // A selection collapses to the side the arrow points to, without an extra step: left gives 1,
    // right gives 3.
    f.select(1, 3);
    f.act(&TextInput::left);
    EXPECT_EQ(f.selection(), (ByteRange { 1, 1 }));
    f.select(1, 3);
    f.act(&TextInput::right);
    EXPECT_EQ(f.selection(), (ByteRange { 3, 3 }));
    f.select(0, 4);
    f.act(&TextInput::left);
    EXPECT_EQ(f.selection(), (ByteRange { 0, 0 }));
    EXPECT_FALSE(f.get().left_at_start) << "a selection only collapses, even at the edge";
    // The selection is empty and at offset 0 now, so this second press has nowhere to go and
    // raises the signal instead.
    f.act(&TextInput::left);
    EXPECT_TRUE(f.get().left_at_start);
    EXPECT_EQ(f.selection(), (ByteRange { 0, 0 }));
    f.select(4, 4);
    f.act(&TextInput::right);
    EXPECT_TRUE(f.get().right_at_end);
}

TEST(TextInputActions, ShiftArrowsKeepTheAnchor)
{
    InputFixture f;
    f.set_text("abcd");
    f.select(1, 1);
    f.act(&TextInput::select_right);
    f.act(&TextInput::select_right);
    EXPECT_EQ(f.selection(), (ByteRange { 1, 3 }));
    EXPECT_EQ(f.get().head(), 3u);
    // Three steps back from 3 carry the head over the anchor at 1 to 0. The range is stored in
    // ascending order, so selection_reversed is what tells that the head is at its start; moving
    // to the end crosses the anchor again and clears the flag.
    for (int i = 0; i < 3; ++i)
        f.act(&TextInput::select_left);
    EXPECT_EQ(f.selection(), (ByteRange { 0, 1 }));
    EXPECT_TRUE(f.get().selection_reversed);
    EXPECT_EQ(f.get().head(), 0u);
    f.act(&TextInput::select_end);
    EXPECT_EQ(f.selection(), (ByteRange { 1, 4 }));
    EXPECT_FALSE(f.get().selection_reversed);
}

TEST(TextInputActions, WordMoves)
{
    // Moves to the right and to the left do not mirror each other. To the right, "ab, c" from 1
    // stops after the word (2), the comma (3), the space (4) and the last word (5), then stays
    // there. To the left, "foo, bar" from 5 passes the space and the comma in one move and stops
    // at the start of "foo". Underscores and digits belong to the word, so "foo_bar1" has its
    // first stop at 8.
    struct Case {
        const char* text;
        std::size_t from;
        std::vector<std::size_t> stops;
        bool rightward;
    } cases[] = {
        { "ab, c", 1, { 2, 3, 4, 5, 5 }, true }, { "foo_bar1 baz", 0, { 8, 9, 12 }, true },
        { "a, ,b", 1, { 2, 3 }, true }, { "foo, bar", 5, { 0, 0 }, false },
        { "foo.bar", 4, { 0 }, false }, { "foo bar", 7, { 4, 0 }, false },
        { "\xCE\xB1\xCE\xB2 \xE6\xBC\xA2\xE5\xAD\x97", 0, { 4, 5, 11 },
            true }, // Greek and Han letters
        { "a\xC2\xA0"
          "b",
            0, { 1, 3, 4 }, true }, // no-break space is whitespace
    };
    // Stops count bytes: the two Greek letters end at 4, the space at 5 and the two Han letters of
    // 3 bytes at 11. The no-break space takes 2 bytes, hence 1, 3 and 4.
    for (const auto& c : cases) {
        InputFixture f;
        f.set_text(c.text);
        f.select(c.from, c.from);
        for (std::size_t stop : c.stops) {
            f.act(c.rightward ? &TextInput::word_right : &TextInput::word_left);
            EXPECT_EQ(f.selection().start, stop) << c.text;
        }
    }
}

// Steps read a window of the text around the caret; runs longer than the window still give
// the answers a scan of the whole text gives.
TEST(TextInputActions, StepsAcrossRunsLongerThanTheirWindow)
{
    InputFixture f(multi_line());
    std::string zalgo = "e";
    for (int i = 0; i < 3000; ++i)
        zalgo += "\xCC\x81"; // one cluster of 6001 bytes
    std::string run(10000, 'a');
    // The long cluster runs from 10003 to 16004, followed by the line feed, 5000 spaces and "y".
    f.set_text("x " + run + " " + zalgo + "\n" + std::string(5000, ' ') + "y");
    std::size_t zalgo_at = 2 + run.size() + 1;
    std::size_t zalgo_end = zalgo_at + zalgo.size();
    EXPECT_EQ(f.get().next_boundary(zalgo_at), zalgo_end);
    EXPECT_EQ(f.get().previous_boundary(zalgo_end), zalgo_at);
    // The marks begin at odd distances from the base letter, so 1000 is the second byte of one of
    // them. The step has to work from a position that is not even a character boundary.
    EXPECT_EQ(f.get().next_boundary(zalgo_at + 1000), zalgo_end) << "from inside the cluster";
    EXPECT_EQ(f.get().next_word_end(2), 2 + run.size());
    EXPECT_EQ(f.get().previous_word_start(2 + run.size()), 2u);
    EXPECT_EQ(f.get().next_word_end(zalgo_end), zalgo_end + 5001)
        << "whitespace run over the line feed";
    f.select(zalgo_end, zalgo_end);
    f.act(&TextInput::backspace);
    EXPECT_EQ(f.text(), "x " + run + " \n" + std::string(5000, ' ') + "y");
}

TEST(TextInputActions, EnterAndShiftEnter)
{
    InputFixture single;
    single.set_text("ab");
    single.act(&TextInput::enter);
    EXPECT_TRUE(single.get().submitted);
    EXPECT_EQ(single.text(), "ab");
    // Cleared so that the check after shift_enter cannot see the earlier submit.
    single.with([](TextInput& t, auto&) { t.submitted = false; });
    single.act(&TextInput::shift_enter);
    EXPECT_FALSE(single.get().submitted);
    EXPECT_EQ(single.text(), "ab");

    InputFixture multi(multi_line());
    multi.set_text("ab");
    // Enter replaces the selected "b" with a line feed and leaves the caret behind it, so the
    // second line feed is appended.
    multi.select(1, 2);
    multi.act(&TextInput::enter);
    EXPECT_EQ(multi.text(), "a\n");
    EXPECT_FALSE(multi.get().submitted);
    multi.act(&TextInput::shift_enter);
    EXPECT_EQ(multi.text(), "a\n\n");
    multi.with([](TextInput& t, auto&) { t.submit_on_enter = true; });
    multi.act(&TextInput::enter);
    EXPECT_TRUE(multi.get().submitted);
    EXPECT_EQ(multi.text(), "a\n\n");
}

TEST(TextInputActions, SelectAllHomeEnd)
{
    InputFixture f(multi_line());
    f.act(&TextInput::select_all);
    EXPECT_EQ(f.selection(), (ByteRange { 0, 0 }));
    f.set_text("one\ntwo three");
    // Cleared by hand, so that the check below shows whether select_all sets it.
    f.with([](TextInput& t, auto&) { t.scroll_to_caret = false; });
    f.act(&TextInput::select_all);
    EXPECT_EQ(f.selection(), (ByteRange { 0, 13 }));
    EXPECT_EQ(f.get().head(), 13u);
    EXPECT_FALSE(f.get().scroll_to_caret) << "select all does not scroll";
    f.select(6, 6);
    // Home and end work on the line and not on the whole text: "two three" runs from 4 to 13.
    f.act(&TextInput::home);
    EXPECT_EQ(f.selection(), (ByteRange { 4, 4 }));
    f.act(&TextInput::end);
    EXPECT_EQ(f.selection(), (ByteRange { 13, 13 }));
    // The caret at 13 becomes the anchor and the head moves to 4, hence the reversed range.
    f.act(&TextInput::select_home);
    EXPECT_EQ(f.selection(), (ByteRange { 4, 13 }));
    EXPECT_TRUE(f.get().selection_reversed);
}

// A monospace layout of 10 px columns and 16 px rows standing in for the view half's answers.
struct GridLayout {
    // Without bounds there is no layout to ask, and the empty answer is what the tests use to
    // stand for that. The y is the middle of the row, 24 for row 1, so a move by 16 px lands well
    // inside the neighbouring row and not on its edge.
    static std::optional<ui::Point> caret(const TextInput& t, std::size_t offset)
    {
        if (!t.layout_state.last_bounds)
            return std::nullopt;
        auto p = t.model.rope().offset_to_point(offset);
        return ui::Point { p.column * 10.f, p.row * 16.f + 8 };
    }
    // Row and column are held at 0 or above before the unsigned casts, since a point above or left
    // of the text would otherwise wrap to a huge number. A column past the end of its line is
    // passed on to point_to_offset, which settles it at the end of that line, as the goal column
    // test relies on.
    static std::size_t index(const TextInput& t, ui::Point pt)
    {
        const auto& rope = t.model.rope();
        long row = std::clamp(long(std::floor(pt.y / 16)), 0L, long(rope.max_row()));
        long col = std::max(0L, long(std::lround(pt.x / 10)));
        return rope.point_to_offset({ std::uint32_t(row), std::uint32_t(col) });
    }
};

// Connects TextInput to GridLayout for the length of one test. The queries are not tied to an
// input, so TearDown puts the empty set back; otherwise later tests would still get answers from
// the grid.
class TextInputVertical : public testing::Test {
protected:
    void SetUp() override
    {
        install_layout_queries({ &GridLayout::caret, &GridLayout::index, nullptr });
    }
    void TearDown() override { install_layout_queries({}); }
};

TEST_F(TextInputVertical, GoalColumnSurvivesAShortLine)
{
    InputFixture f(multi_line());
    f.set_text("0123456789ab\nxyz\n0123456789ab");
    f.with([](TextInput& t, auto&) {
        t.layout_state.last_bounds = ui::Bounds { { 0, 0 }, { 400, 48 } };
    });
    // Row 1 starts at 13 and row 2 at 17. "xyz" has no column 10, so the caret stops at 16, but
    // the goal is kept and the next down reaches 17 + 10 = 27.
    f.select(10, 10);
    f.act(&TextInput::down);
    EXPECT_EQ(f.selection().start, 16u) << "end of the short line";
    EXPECT_TRUE(f.get().down_pressed);
    f.act(&TextInput::down);
    EXPECT_EQ(f.selection().start, 27u) << "column 10 again";
    f.act(&TextInput::up);
    f.act(&TextInput::left); // any other move forgets the goal column
    // Up went back to 16 and left to 15, which is column 2, so down now gives 17 + 2 = 19.
    f.act(&TextInput::down);
    EXPECT_EQ(f.selection().start, 19u);
    // The page up ends in row 0 at column 2, with 19 kept as the anchor.
    f.act(&TextInput::select_page_up);
    EXPECT_EQ(f.selection(), (ByteRange { 2, 19 }));
    EXPECT_TRUE(f.get().selection_reversed);
}

TEST_F(TextInputVertical, WithoutLayoutOnlySignals)
{
    InputFixture f(multi_line());
    f.set_text("a\nb");
    f.select(3, 3);
    // No bounds are set in this test, so the caret query has no answer and the moves below cannot
    // find a target row.
    int before = f.notifies;
    f.act(&TextInput::page_down);
    EXPECT_TRUE(f.get().page_down_pressed);
    EXPECT_EQ(f.notifies, before + 1);
    f.act(&TextInput::select_page_down);
    f.act(&TextInput::select_up);
    EXPECT_EQ(f.notifies, before + 1) << "the select forms do nothing without a layout";
    f.act(&TextInput::up);
    EXPECT_TRUE(f.get().up_pressed);
    EXPECT_EQ(f.selection(), (ByteRange { 3, 3 }));
}

TEST(TextInputActions, KeyDownSignalsOnlyWithoutModifiers)
{
    struct Case {
        const char* chord;
        bool TextInput::*signal;
    } cases[] = { { "up", &TextInput::up_pressed }, { "down", &TextInput::down_pressed },
        { "tab", &TextInput::tab_pressed }, { "escape", &TextInput::escape_pressed },
        { "pageup", &TextInput::page_up_pressed }, { "pagedown", &TextInput::page_down_pressed } };
    for (const auto& c : cases) {
        InputFixture f;
        // The shifted chord must neither set the flag nor notify. The count of 1 at the end covers
        // both presses, so a notification from the first would show there.
        f.with([&](TextInput& t, auto& cx) {
            t.on_key_down({ *ui::Keystroke::parse(std::string("shift-") + c.chord) }, cx);
        });
        EXPECT_FALSE(f.get().*c.signal) << "shift-" << c.chord;
        f.with(
            [&](TextInput& t, auto& cx) { t.on_key_down({ *ui::Keystroke::parse(c.chord) }, cx); });
        EXPECT_TRUE(f.get().*c.signal) << c.chord;
        EXPECT_EQ(f.notifies, 1);
    }
}

TEST(TextInputActions, RegisteredByNameAndComparedByType)
{
    auto names = ui::ActionRegistry::names();
    std::set<std::string> ours;
    // rfind with position 0 matches at the start of the name, which leaves actions with another
    // prefix out of the count. Adding or removing a text_input action changes the expected number.
    for (const auto& n : names)
        if (n.rfind("text_input::", 0) == 0)
            ours.insert(n);
    EXPECT_EQ(ours.size(), 34u);
    auto paste = ui::ActionRegistry::build("text_input::Paste");
    ASSERT_TRUE(paste);
    EXPECT_EQ(paste->name(), "text_input::Paste");
    // Equality goes by the type of the action: a Paste built by name equals a fresh Paste and its
    // own clone, but not a Copy.
    EXPECT_TRUE(paste->equals(kit::text_input::Paste {}));
    EXPECT_FALSE(paste->equals(kit::text_input::Copy {}));
    EXPECT_TRUE(paste->boxed_clone()->equals(*paste));
}

TEST(TextInputActions, DefaultBindingsAreDistinctAndInContext)
{
    auto bindings = default_key_bindings();
    ASSERT_EQ(bindings.size(), 49u);
    // Holds modifiers and key of the chords met so far, such as "cs" with "z" for control and
    // shift. Two chords may share an action, but a chord listed twice would make its result depend
    // on binding order.
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& b : bindings) {
        ASSERT_TRUE(b.valid());
        EXPECT_EQ(b.context(), std::optional<std::string>("TextInput"));
        const auto& k = *b.keystroke();
        std::string mods = std::string(k.modifiers.control ? "c" : "")
            + (k.modifiers.alt ? "a" : "") + (k.modifiers.shift ? "s" : "")
            + (k.modifiers.platform ? "p" : "");
        EXPECT_TRUE(seen.insert({ mods, k.key }).second) << "bound twice: " << k.key;
    }
    EXPECT_EQ(bindings.front().action().name(), "text_input::Backspace");
    EXPECT_EQ(bindings.back().action().name(), "text_input::Redo");
}

// The real key path: bindings in the "TextInput" context reach the handlers on the element.
struct Host {
    ui::Entity<TextInput> input;
    ui::AnyElement render(ui::Window&, ui::Context<Host>& cx)
    {
        const TextInput& t = input.read(cx);
        return ui::into_element(attach_action_handlers(
            ui::div().id("field").key_context(kKeyContext).track_focus(t.focus_handle).size_full(),
            input.downgrade()));
    }
};

TEST(TextInputActions, KeystrokesDispatchThroughTheKeymap)
{
    use_test_state_dir();
    ui::TestApp t;
    t.app().bind_keys(default_key_bindings());
    // Optional because the entity can be created no earlier than in the window callback, which
    // supplies the app.
    std::optional<ui::Entity<TextInput>> input;
    auto win = t.open_window({ 400, 100 }, [&](ui::Window& w, ui::App& app) {
        input = app.new_entity<TextInput>(
            [](ui::Context<TextInput>& cx) { return TextInput::from_options(multi_line(), cx); });
        input->update(app, [](TextInput& ti, auto& cx) { ti.set_text("hello world", cx); });
        w.focus(input->read(app).focus_handle);
        return app.new_entity<Host>(Host { *input });
    });
    // From the end of "hello world", ctrl-left goes to 6, backspace takes the space at 5,
    // shift-end selects "world" and ctrl-x cuts it.
    win.simulate_keystrokes("ctrl-left backspace shift-end ctrl-x");
    EXPECT_EQ(*input->read(t.app()).text(), "hello");
    // The cut and the backspace are separate undo steps, so two undos restore the start, and the
    // single redo below brings back the backspace alone.
    win.simulate_keystrokes("ctrl-z ctrl-z");
    EXPECT_EQ(*input->read(t.app()).text(), "hello world");
    win.simulate_keystrokes("ctrl-shift-z escape");
    EXPECT_EQ(*input->read(t.app()).text(), "helloworld");
    EXPECT_TRUE(input->read(t.app()).escape_pressed);
}

} // namespace
