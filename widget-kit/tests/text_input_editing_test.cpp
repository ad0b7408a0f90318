/*
 * Drives a text input through a fixture: a test loads a text, places a selection, types or runs an
 * action, then checks the text together with the bookkeeping that the edit has to keep in step.
 * That bookkeeping is the undo and redo stacks, the edit log, protected ranges, wrap rows, line
 * widths and the pending highlight shift. Loading a different text clears the history, the edit
 * log and the protected ranges, so it comes before the steps under test. Offsets are UTF-8 bytes
 * except where a range is explicitly UTF-16. The pure helpers for sanitizing, diffing and offset
 * conversion are called directly.
 */
#include "text_input_model_fixture.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace text_input_testing;

TEST(TextInputEditing, TypingReplacesSelectionAndRecordsHistory)
{
    InputFixture f;
    f.set_text("ab");
    f.select(1, 1);
    f.type("x");
    EXPECT_EQ(f.text(), "axb");
    EXPECT_EQ(f.selection(), (ByteRange { 2, 2 }));
    EXPECT_FALSE(f.get().selection_reversed);
    ASSERT_EQ(f.get().undo_stack.size(), 1u);
    const UndoSnapshot& top = f.get().undo_stack.back();
    EXPECT_EQ(*top.text->materialized(), "ab");
    EXPECT_EQ(top.selection_start, 1u);
    EXPECT_EQ(top.selection_end, 1u);
    ASSERT_EQ(f.get().edit_log.size(), 1u);
    // An Edit gives the replaced range in the old text, then the range that took its place in the
    // new text: nothing at 1..1 became the one byte at 1..2.
    EXPECT_EQ(f.get().edit_log.back(), (Edit { 1, 1, 1, 2 }));
    EXPECT_TRUE(f.get().scroll_to_caret);
}

// Undo entries hold the rope, not the whole-text string a view built for the old state.
TEST(TextInputEditing, HistoryDoesNotKeepBuiltCaches)
{
    InputFixture f(multi_line());
    f.set_text(std::string(100000, 'a'));
    // Taken before the first edit, so this is the string built for the state that the first undo
    // entry records. If an entry or the model kept that string, the use count below would be above
    // 1.
    SharedText before = f.get().text();
    f.type("b");
    f.act(&TextInput::backspace);
    EXPECT_EQ(before.use_count(), 1) << "only this test still holds the old string";
    f.act(&TextInput::undo);
    f.act(&TextInput::undo);
    EXPECT_EQ(*f.get().text(), *before);
}

TEST(TextInputEditing, SingleLineInsertRules)
{
    struct Case {
        const char* typed;
        const char* result; // nullptr: the edit is dropped
    } cases[] = { { "\n", nullptr }, { "\r", nullptr }, { "\r\n", nullptr }, { "a\r\nb", "a b" },
        { "a\n\nb", "a  b" }, { "a\rb", "a b" }, { "a\tb", "a\tb" }, { "", "" } };
    // In a single line each break becomes one space, with "\r\n" counting as one break, so
    // "a\n\nb" gets two spaces. A lone break is dropped as an edit, while an empty string passes
    // through as a valid result, distinct from nullptr.
    for (const auto& c : cases) {
        auto got = TextInput::sanitize_insert_text(false, c.typed);
        if (!c.result)
            EXPECT_FALSE(got) << c.typed;
        else
            EXPECT_EQ(got, std::string(c.result)) << c.typed;
    }
    EXPECT_EQ(TextInput::sanitize_insert_text(true, "a\r\nb"), std::string("a\r\nb"));

    InputFixture f;
    f.set_text("xy");
    // Counted after the load, so that only a notification from the dropped edit could change it.
    int before = f.notifies;
    f.type("\r\n");
    EXPECT_EQ(f.text(), "xy");
    EXPECT_EQ(f.notifies, before) << "a dropped edit does not notify";
    EXPECT_TRUE(f.get().undo_stack.empty());
}

TEST(TextInputEditing, ReadOnlyRefusesEveryEdit)
{
    InputFixture f({ "", 0, false, true, true, false });
    f.set_text("keep"); // loading a value still works
    // A non-empty selection gives typing and Backspace something to remove, and it must also
    // survive the refusals unchanged.
    f.select(1, 3);
    int before = f.notifies;
    f.type("zz");
    f.act(&TextInput::backspace);
    f.act(&TextInput::delete_word_left);
    f.act(&TextInput::enter);
    f.act(&TextInput::undo);
    f.act(&TextInput::redo);
    EXPECT_EQ(f.text(), "keep");
    EXPECT_EQ(f.selection(), (ByteRange { 1, 3 }));
    EXPECT_TRUE(f.get().undo_stack.empty());
    EXPECT_TRUE(f.get().submitted) << "Enter on a read-only input submits";
    EXPECT_EQ(f.notifies, before + 1) << "only the Enter signal notified";
}

TEST(TextInputEditing, MarkedRangeIsReplacedFirst)
{
    InputFixture f;
    f.set_text("hello");
    f.select(0, 1);
    // The mark wins over the selection: 3..5 is replaced although 0..1 is selected, giving "hel" +
    // "p!". The caret lands at 3 + 2 = 5 and the mark is cleared.
    f.with([](TextInput& t, auto&) { t.marked_range = ByteRange { 3, 5 }; });
    f.type("p!");
    EXPECT_EQ(f.text(), "help!");
    EXPECT_FALSE(f.get().marked_range);
    EXPECT_EQ(f.selection(), (ByteRange { 5, 5 }));
}

TEST(TextInputEditing, ExplicitUtf16RangeFromTheInputMethod)
{
    InputFixture f;
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \x80 escape.
    f.set_text("a\xF0\x9F\x98\x80"
               "b"); // a, U+1F600, b
    // U+1F600 takes two UTF-16 units but four bytes, so units 1..3 are bytes 1..5.
    f.with([](TextInput& t, auto& cx) { t.replace_text_in_range(ui::Range16 { 1, 3 }, "c", cx); });
    EXPECT_EQ(f.text(), "acb");
}

// The example text "abc\n" followed by a protected range [4, 8).
TEST(TextInputEditing, ProtectedRangesRefuseAndShift)
{
    // An edit that overlaps the range or falls inside it is refused, but one starting at its end,
    // 8, is allowed. An edit ending at its start, 4, must leave the range at the start of a line:
    // "q" or deleting the "\n" is refused, while "zz\n" passes and shifts the range by 3 - 2 = 1.
    // Deleting 0..4 also passes, since the range then starts the text.
    struct Case {
        std::size_t start, end;
        const char* text;
        bool allowed;
        ByteRange range_after;
    } cases[] = {
        { 4, 4, "q", false, { 4, 8 } },
        { 2, 4, "zz\n", true, { 5, 9 } },
        { 2, 4, "z\n", true, { 4, 8 } },
        { 3, 4, "", false, { 4, 8 } },
        { 0, 4, "", true, { 0, 4 } },
        { 8, 8, "tail", true, { 4, 8 } },
        { 12, 12, "x", true, { 4, 8 } },
        { 5, 6, "", false, { 4, 8 } },
        { 3, 9, "", false, { 4, 8 } },
        { 7, 7, "in", false, { 4, 8 } },
    };
    for (const auto& c : cases) {
        InputFixture f(multi_line());
        f.set_text("abc\nPROTtail");
        f.with([](TextInput& t, auto&) { t.set_protected_ranges({ { 4, 8 } }); });
        f.select(c.start, c.end);
        f.type(c.text);
        // Every case has a fresh fixture whose history is empty after the load, so one entry means
        // that the edit was accepted.
        bool changed = f.get().undo_stack.size() == 1;
        EXPECT_EQ(changed, c.allowed) << c.start << ".." << c.end << " '" << c.text << "'";
        ASSERT_EQ(f.get().protected_ranges->size(), 1u);
        EXPECT_EQ(f.get().protected_ranges->front(), c.range_after) << c.start << ".." << c.end;
        if (changed) {
            f.act(&TextInput::undo);
            EXPECT_TRUE(f.get().protected_ranges->empty()) << "a restore empties the list";
        }
    }
}

TEST(TextInputEditing, HistoryKeepsTheNewestHundred)
{
    InputFixture f;
    std::string typed;
    for (int i = 0; i < 105; ++i) {
        char c = char('a' + i % 26);
        f.type(std::string(1, c));
        typed += c;
    }
    EXPECT_EQ(f.get().undo_stack.size(), 100u);
    // Each keystroke records the text before it, with lengths 0 to 104. The cap drops the five
    // oldest entries, so a hundred undos stop at length 5 and one more changes nothing.
    for (int i = 0; i < 100; ++i)
        f.act(&TextInput::undo);
    EXPECT_EQ(f.text(), typed.substr(0, 5));
    EXPECT_TRUE(f.get().undo_stack.empty());
    f.act(&TextInput::undo);
    EXPECT_EQ(f.text(), typed.substr(0, 5));
    EXPECT_EQ(f.get().redo_stack.size(), 100u);
}

TEST(TextInputEditing, UndoTypeRedoFormOneLine)
{
    InputFixture f;
    f.type("a");
    f.type("b");
    f.act(&TextInput::undo);
    EXPECT_EQ(f.text(), "a");
    // Typing after an undo keeps the redo stack, so "ab" stays reachable. Redo then puts the
    // current "ac" on the undo stack, which is why the last undo returns to it.
    f.type("c");
    EXPECT_EQ(f.text(), "ac");
    f.act(&TextInput::redo);
    EXPECT_EQ(f.text(), "ab") << "redo restores the state that was undone";
    f.act(&TextInput::undo);
    EXPECT_EQ(f.text(), "ac");
    // Empty stacks do nothing.
    InputFixture g;
    int before = g.notifies;
    g.act(&TextInput::undo);
    g.act(&TextInput::redo);
    EXPECT_EQ(g.notifies, before);
}

TEST(TextInputEditing, UndoRestoresSelectionAndSharesTheText)
{
    InputFixture f(multi_line());
    f.set_text("one two");
    f.select(4, 7);
    f.type("2");
    f.act(&TextInput::undo);
    EXPECT_EQ(f.text(), "one two");
    EXPECT_EQ(f.selection(), (ByteRange { 4, 7 }));
    ASSERT_EQ(f.get().redo_stack.size(), 1u);
    EXPECT_EQ(*f.get().redo_stack.back().text->materialized(), "one 2");
    // The undo is logged as an edit too: "2" at 4..5 became "two" at 4..7.
    EXPECT_EQ(f.get().edit_log.back(), (Edit { 4, 5, 4, 7 }));
}

TEST(TextInputEditing, SetTextStartsANewLife)
{
    InputFixture f(multi_line());
    f.set_text("abc");
    f.type("d");
    f.with([](TextInput& t, auto&) { t.set_protected_ranges({ { 0, 1 } }); });
    int before = f.notifies;
    // Loading an identical text is a no-op that keeps history and protected ranges; the different
    // text below replaces the model and resets them.
    f.set_text("abcd"); // the same text again
    EXPECT_EQ(f.notifies, before);
    EXPECT_EQ(f.get().undo_stack.size(), 1u);
    EXPECT_EQ(f.get().protected_ranges->size(), 1u);
    auto id = f.get().model.model_id();
    f.set_text("other");
    EXPECT_NE(f.get().model.model_id(), id);
    EXPECT_EQ(f.selection(), (ByteRange { 5, 5 }));
    EXPECT_TRUE(f.get().undo_stack.empty());
    EXPECT_TRUE(f.get().protected_ranges->empty());
    EXPECT_TRUE(f.get().wrap_state.wrap_dirty);
    EXPECT_TRUE(f.get().edit_log.empty());
    f.set_text("");
    EXPECT_EQ(f.selection(), (ByteRange { 0, 0 }));
}

TEST(TextInputEditing, EditDeltaBetweenTexts)
{
    struct Case {
        const char* before;
        const char* after;
        std::optional<Edit> edit;
    } cases[] = {
        { "same", "same", std::nullopt },
        { "hello world", "hello brave world", Edit { 6, 6, 6, 12 } },
        { "aaa", "aa", Edit { 2, 3, 2, 2 } },
        { "\xC3\xA9", "\xC3\xA8", Edit { 0, 2, 0, 2 } },
        { "", "new", Edit { 0, 0, 0, 3 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_edit_delta_between_texts(c.before, c.after), c.edit) << c.before;
}

TEST(TextInputEditing, Utf16Conversions)
{
    auto model = widget_kit::kit::TextModel::from_large_text("a\xF0\x9F\x98\x80"
                                                             "b");
    EXPECT_EQ(TextInput::offset_to_utf16(model, 5), 3u);
    // Unit 2 lies between the two halves of the surrogate pair and is moved forward to the end of
    // the character, byte 5.
    EXPECT_EQ(TextInput::range_from_utf16(model, { 2, 2 }), (ByteRange { 5, 5 }));
    EXPECT_EQ(TextInput::range_to_utf16(model, { 0, 6 }), (ui::Range16 { 0, 4 }));
    auto ascii = widget_kit::kit::TextModel::from_large_text("plain");
    // Offsets past the end are clamped to the text's length.
    EXPECT_EQ(TextInput::offset_to_utf16(ascii, 99), 5u);
    EXPECT_EQ(TextInput::range_from_utf16(ascii, { 2, 99 }), (ByteRange { 2, 5 }));
}

TEST(TextInputEditing, WrapDirtyRangesFollowEdits)
{
    InputFixture f(multi_line());
    f.set_text("0\n1\n2\n3\n4\n5\n6\n7\n8\n9");
    // Wrap state is filled in by hand as if all ten lines had been measured, so that what the
    // edits change stands out.
    f.with([](TextInput& t, auto&) {
        t.wrap_state.rows_per_line.assign(10, 1);
        t.wrap_state.wrap_dirty = false;
        t.wrap_state.pending_wrap_job = WrapJobKey { 1, 10, 40, 300 };
    });
    f.select(7, 7); // on line 3
    f.type("x");
    ASSERT_EQ(f.get().wrap_state.wrap_dirty_lines.size(), 1u);
    EXPECT_EQ(f.get().wrap_state.wrap_dirty_lines.back(), (LineRange { 3, 4 }));
    EXPECT_FALSE(f.get().wrap_state.wrap_dirty);
    // Typing within a line marks just that line, but a new line changes the line count: the row
    // list grows to 11 and the whole wrap is marked dirty.
    f.type("\n");
    EXPECT_EQ(f.get().wrap_state.rows_per_line.size(), 11u);
    EXPECT_EQ(f.get().wrap_state.rows_per_line.back(), 1u);
    EXPECT_TRUE(f.get().wrap_state.wrap_dirty);
    EXPECT_FALSE(f.get().wrap_state.pending_wrap_job) << "a result for the old text is dropped";
}

// Random edits keep the per-line widths equal to a full rebuild.
TEST(TextInputEditing, ContentWidthCacheFollowsEdits)
{
    InputFixture f(multi_line());
    f.set_text("short\n\tindented line\nx");
    f.with([](TextInput& t, auto&) { t.rebuild_content_width_cache(); });
    const std::vector<std::string> pieces
        = { "a", "\n", "\t", "\xE6\xBC\xA2", "long line of text", "", "\n\n" };
    // A fixed seed repeats the same edits on each run, so a failing step number can be reproduced.
    std::mt19937 rng(11);
    for (int i = 0; i < 200; ++i) {
        std::size_t len = f.text().size();
        // The modulus is len + 1 so that the end of the text can be picked. The two offsets come
        // in either order.
        std::size_t a = rng() % (len + 1), b = rng() % (len + 1);
        f.select(a, b);
        f.type(pieces[rng() % pieces.size()]);
        // Copied before the rebuild replaces the cache; otherwise the fresh result would be
        // compared with itself.
        auto kept = *f.get().content_width_cache;
        f.with([](TextInput& t, auto&) { t.rebuild_content_width_cache(); });
        const auto& fresh = *f.get().content_width_cache;
        ASSERT_EQ(kept.line_units, fresh.line_units) << "step " << i;
        ASSERT_EQ(kept.width_counts, fresh.width_counts) << "step " << i;
    }
}

TEST(TextInputEditing, HighlightEditsMergeIntoOnePending)
{
    InputFixture f(multi_line());
    f.set_text("0123456789");
    f.with([](TextInput& t, auto&) {
        t.highlight_state.static_highlights = std::make_shared<const std::vector<Highlight>>(
            std::vector<Highlight> { { { 0, 3 }, {} } });
    });
    f.select(2, 4);
    f.type("abc"); // replaces 2 bytes by 3 at 2
    ASSERT_TRUE(f.get().highlight_state.pending_edit);
    EXPECT_EQ(*f.get().highlight_state.pending_edit, (HighlightInterpolation { 2, 2, 3 }));
    f.select(8, 8);
    f.type("zz"); // inserts 2 at 8 of the new text
    // The merged edit spans both changes. In the new text it runs from 2 to 8 + 2 = 10, which is 8
    // bytes; the text grew by 1 + 2 = 3, so it stands for 5 old bytes.
    EXPECT_EQ(*f.get().highlight_state.pending_edit, (HighlightInterpolation { 2, 5, 8 }));
    EXPECT_EQ(f.get().highlight_state.edit_epoch, 2u);
}

// Invalid UTF-8 handed to the editing path is kept as replacement characters.
TEST(TextInputEditing, InvalidUtf8BecomesReplacementCharacters)
{
    InputFixture f;
    // The length is given explicitly, and the string ends inside a two-byte sequence: both the
    // stray \xFF and the cut-off \xC3 become U+FFFD.
    f.type(std::string("a\xFF"
                       "b\xC3",
        4));
    EXPECT_EQ(f.text(),
        "a\xEF\xBF\xBD"
        "b\xEF\xBF\xBD");
    // Loading repairs text as well, and the two bytes of this cut-off sequence yield one
    // replacement character each.
    f.set_text(std::string("\xE2\x82", 2));
    EXPECT_EQ(f.text(), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

} // namespace
