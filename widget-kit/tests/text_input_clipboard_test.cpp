/*
 * Puts text or images on the clipboard, runs copy, cut and paste on a TextInput by method or by
 * context menu row, and checks the text, the clipboard and the notices that result. Paste reads
 * the clipboard asynchronously, so the helpers let the app run until it is idle before a test
 * looks at the outcome. The clipboard, the masked copy guard and the paste notice live outside the
 * input: a test puts its own content on the clipboard, and it takes hooks that refer to its local
 * variables out again at the end.
 */
#include "text_input_model_fixture.hpp"

#include "tarvo-base/utf8.hpp"
#include "ui/platform.hpp"
#include "ui/window.hpp"
#include "widget-kit/clipboard/clipboard.hpp"
#include "widget-kit/clipboard/paste.hpp"
#include "widget-kit/kit/text_input/clipboard_hooks.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using namespace text_input_testing;

void put_text(std::string s)
{
    ui::write_to_clipboard(ui::ClipboardItem::with_text(std::move(s)));
}

// Gives nothing both for an empty clipboard and for an item without text, such as an image, so a
// test cannot tell the two apart by this.
std::optional<std::string> clipboard_text()
{
    auto item = ui::clipboard_now();
    if (!item || !item->text)
        return std::nullopt;
    return *item->text;
}

using PasteFn = void (TextInput::*)(ui::Context<TextInput>&);

/// A paste, and the read it waits for.
void paste(InputFixture& f)
{
    // The cast names the exact signature, so act receives one definite paste method even where the
    // name is overloaded.
    f.act(static_cast<PasteFn>(&TextInput::paste));
    f.t.run_until_parked();
}

// Whether the Paste row is enabled depends on the clipboard, so pending work runs before a test
// reads the rows.
void open_menu(InputFixture& f, ui::Point at = { 10, 10 })
{
    f.with([&](TextInput& t, auto& cx) { t.open_context_menu(at, cx); });
    f.t.run_until_parked();
}

// Returns the first line of this process's log; the process id in the name keeps parallel runs
// apart. Without a directory or a file the result is an empty string, so a missing log shows up as
// a failed comparison.
std::string last_copy_source()
{
    auto dir = widget_kit::clipboard::diagnostic_dir();
    if (!dir)
        return "";
    std::ifstream in(*dir / ("last-operation-" + std::to_string(::getpid()) + ".log"));
    std::string line;
    std::getline(in, line);
    return line;
}

TEST(TextInputClipboard, CopyAndCutThroughTheClipboard)
{
    InputFixture f;
    f.set_text("copy this text");
    // A known older text shows that the copy below really replaced the content.
    put_text("old");
    f.select(5, 9);
    f.act(&TextInput::copy);
    EXPECT_EQ(clipboard_text(), std::string("this"));
    EXPECT_EQ(f.text(), "copy this text");
    EXPECT_EQ(last_copy_source(), "copy_source=text-input-shortcut");
    // The range takes the space along with the word, so "copy" and " text" join with one space
    // between them.
    f.select(4, 9);
    f.act(&TextInput::cut);
    EXPECT_EQ(clipboard_text(), std::string(" this"));
    EXPECT_EQ(f.text(), "copy text");
    // An empty selection copies nothing.
    f.select(2, 2);
    f.act(&TextInput::copy);
    f.act(&TextInput::cut);
    EXPECT_EQ(clipboard_text(), std::string(" this"));
    EXPECT_EQ(f.text(), "copy text");
}

TEST(TextInputClipboard, ReadOnlyCutOnlyCopies)
{
    InputFixture f({ "", 0, false, true, true, false });
    // set_text still fills an input that refuses edits. Cut then does its copying half and leaves
    // the text, and paste changes nothing.
    f.set_text("locked");
    f.select(0, 3);
    f.act(&TextInput::cut);
    EXPECT_EQ(clipboard_text(), std::string("loc"));
    EXPECT_EQ(f.text(), "locked");
    put_text("ignored");
    paste(f);
    EXPECT_EQ(f.text(), "locked");
}

TEST(TextInputClipboard, PasteReplacesSelectionWithInsertRules)
{
    InputFixture single;
    single.set_text("host:22");
    single.select(0, 4);
    // In a single line the CRLF counts as one break and becomes one space, and the final line feed
    // becomes another, so "db server " replaces "host". A single undo reverts both the removal and
    // the insertion.
    put_text("db\r\nserver\n");
    paste(single);
    EXPECT_EQ(single.text(), "db server :22");
    single.act(&TextInput::undo);
    EXPECT_EQ(single.text(), "host:22");

    InputFixture multi(multi_line());
    multi.set_text("ab");
    multi.select(1, 1);
    put_text("1\r\n2");
    paste(multi);
    // A multi-line input keeps the CRLF as it came, without turning it into a bare line feed.
    EXPECT_EQ(multi.text(), "a1\r\n2b");

    // An image-only clipboard pastes nothing.
    ui::write_to_clipboard(ui::ClipboardItem::with_png(
        { std::byte { 0x89 }, std::byte { 'P' }, std::byte { 'N' }, std::byte { 'G' } }));
    // Taken right before the paste, to show that one without text does not even notify.
    int before = multi.notifies;
    paste(multi);
    EXPECT_EQ(multi.text(), "a1\r\n2b");
    EXPECT_EQ(multi.notifies, before);
}

// Bytes that are not UTF-8 on the system clipboard never reach the text as broken characters.
TEST(TextInputClipboard, InvalidUtf8FromTheClipboard)
{
    // The clipboard takes ownership of this object in setMimeData, so it is not deleted here. The
    // same bytes go under two types, so it does not matter which of them the reader picks.
    auto* data = new QMimeData;
    // The length is 2 + 2 + 3 + 1 = 8 bytes. The literal is split after \xFE because the "e" of
    // "end" would be read as a further hex digit. The last byte opens a two-byte character that
    // never gets its second byte.
    data->setData("text/plain;charset=utf-8",
        QByteArray("ok\xFF\xFE"
                   "end\xC3",
            8));
    data->setData("text/plain",
        QByteArray("ok\xFF\xFE"
                   "end\xC3",
            8));
    QGuiApplication::clipboard()->setMimeData(data);
    InputFixture f(multi_line());
    paste(f);
    std::string text = f.text();
    EXPECT_TRUE(tarvo_base::utf8::is_valid(text)) << text;
    EXPECT_EQ(text.rfind("ok", 0), 0u);
    EXPECT_NE(text.find("end"), std::string::npos);
    // Every step over the text stays on character boundaries.
    for (std::size_t off = 0; off < text.size(); off = f.get().next_boundary(off))
        ASSERT_TRUE(f.get().model.rope().is_char_boundary(off));
}

// The largest paste a multi-line editor takes lands whole, can be undone and leaves the input
// responsive to further keys.
TEST(TextInputClipboard, LargestBulkPasteLandsWhole)
{
    const std::size_t most = widget_kit::clipboard::BULK_PASTE_BYTES;
    std::string big;
    big.reserve(most);
    std::string line
        = "0123456789 the quick brown fox jumps over the lazy dog \xE6\xBC\xA2\xF0\x9F\x91\x8D\n";
    // The bound is 16 MiB, or 16777216 bytes. 266305 lines of 63 bytes make 16777215, so a single
    // "z" brings the text to exactly the bound.
    while (big.size() + line.size() <= most)
        big += line;
    big.append(most - big.size(), 'z');
    put_text(big);
    InputFixture f(multi_line());
    f.set_text("[]");
    f.select(1, 1);
    // With the cache built before the paste, the paste has to keep an existing cache in step with
    // the text: one entry per line, hence max_row() + 1 below.
    f.with([](TextInput& t, auto&) { t.rebuild_content_width_cache(); });
    paste(f);
    ASSERT_EQ(f.get().model.len(), big.size() + 2);
    EXPECT_EQ(f.get().content_width_cache->line_units.size(), f.get().model.max_row() + 1u);
    // The caret moves before the typing, and the "x" must be an undo step of its own. The first
    // undo takes back that one byte, the second the whole paste.
    f.act(&TextInput::word_left);
    f.type("x");
    EXPECT_EQ(f.get().model.len(), big.size() + 3);
    f.act(&TextInput::undo);
    EXPECT_EQ(f.get().model.len(), big.size() + 2) << "back to the pasted text";
    f.act(&TextInput::undo);
    EXPECT_EQ(f.text(), "[]");
}

// A long pasted text in a single-line input becomes one line; every key still works on it.
TEST(TextInputClipboard, LongPasteIntoSingleLine)
{
    // A piece has 4 + 2 + 10 + 3 + 1 = 20 bytes, so 3276 pieces make 65520 bytes, the most that
    // fits into the 65536 the field takes.
    const std::string piece = "word\r\nnext line \xE2\x80\x94 ";
    std::string big;
    while (big.size() + piece.size() <= widget_kit::clipboard::FIELD_PASTE_BYTES)
        big += piece;
    put_text(big);
    InputFixture f;
    paste(f);
    ASSERT_EQ(f.get().model.max_row(), 0u);
    std::size_t len = f.get().model.len();
    // A CRLF shrinks to one space, so a piece loses one byte: 65520 - 3276 = 62244.
    EXPECT_EQ(len, big.size() - big.size() / piece.size());
    f.act(&TextInput::home);
    EXPECT_EQ(f.selection().start, 0u);
    f.act(&TextInput::end);
    EXPECT_EQ(f.selection().start, len);
    f.act(&TextInput::delete_word_left);
    f.act(&TextInput::select_home);
    // The selection reaches from the end back to offset 0, so equal sizes show that copying does
    // not shorten a long line.
    f.act(&TextInput::copy);
    EXPECT_EQ(clipboard_text()->size(), f.get().model.len());
}

// A paste past what the input takes leaves it as it was and says why, with both sizes.
TEST(TextInputClipboard, PastesPastTheBoundTakeNothingAndSayWhy)
{
    std::vector<std::string> lines;
    // The hook returns the function that receives the finished line. Both refer to lines, so the
    // hook has to be removed before that vector goes out of scope.
    set_paste_notice([&](ui::App&, ui::EntityId, const ui::FocusHandle&) {
        return [&](const std::string& l) { lines.push_back(l); };
    });
    struct Case {
        bool multiline;
        std::size_t size;
        const char* line; // none: the text lands
    };
    const std::size_t field = widget_kit::clipboard::FIELD_PASTE_BYTES;
    const std::size_t bulk = widget_kit::clipboard::BULK_PASTE_BYTES;
    // The bounds are inclusive: 65536 bytes land in the field and 65537 do not. One byte over gets
    // a line without the clipboard's size, while 3 MiB is named. Twice the field bound lands in a
    // multi-line input, whose bound is 16 MiB; one and a half times that is the 24 MiB in the last
    // line.
    const Case cases[] = {
        { false, field, nullptr },
        { false, field + 1,
            "Nothing was pasted: the clipboard holds more than the 64 KiB this field takes." },
        { false, 3u << 20,
            "Nothing was pasted: the clipboard holds 3 MiB, more than the 64 KiB this field "
            "takes." },
        { true, 2 * field, nullptr },
        { true, bulk + (bulk >> 1),
            "Nothing was pasted: the clipboard holds 24 MiB, more than the 16 MiB a paste here "
            "takes." },
    };
    for (const auto& c : cases) {
        lines.clear();
        put_text(std::string(c.size, 'q'));
        InputFixture f(c.multiline ? multi_line() : single_line());
        f.set_text("kept");
        paste(f);
        if (c.line) {
            EXPECT_EQ(f.text(), "kept") << c.size;
            EXPECT_EQ(lines, std::vector<std::string> { c.line }) << c.size;
        } else {
            // The paste goes in beside the four bytes of "kept" instead of replacing them.
            EXPECT_EQ(f.get().model.len(), c.size + 4) << c.size;
            EXPECT_TRUE(lines.empty()) << c.size;
        }
    }
    set_paste_notice(nullptr);
}

// The text of a masked input leaves by Copy or Cut only where the guard lets it, and is taken
// off the clipboard again after a while unless something else was copied since.
TEST(TextInputClipboard, MaskedTextLeavesOnlyAsTheGuardAllows)
{
    bool allow = false;
    int asked = 0;
    // Passing false takes the guard out. The loop below runs both ways, because masked text must
    // stay put without a guard just as with one that refuses.
    auto guarded = [&](bool installed) {
        if (!installed)
            return set_masked_copy_guard(nullptr);
        set_masked_copy_guard([&](ui::App&, ui::EntityId, const ui::FocusHandle&) {
            ++asked;
            return allow;
        });
    };
    InputFixture f;
    f.with([](TextInput& t, auto& cx) { t.set_masked(true, cx); });
    f.set_text("hunter2-secret");
    for (bool installed : { false, true }) {
        guarded(installed);
        // Set anew in both rounds, so a copy that got through in either would replace it and fail
        // the check.
        put_text("before");
        f.select(0, 14);
        f.act(&TextInput::copy);
        f.act(&TextInput::cut);
        open_menu(f);
        f.with(
            [](TextInput& t, auto& cx) { t.press_context_menu_row(ContextMenuRowKind::Cut, cx); });
        EXPECT_EQ(clipboard_text(), std::string("before")) << installed;
        EXPECT_EQ(f.text(), "hunter2-secret") << "a refused Cut removes nothing";
    }
    // Without a guard nothing is asked. In the second round copy, cut and the menu's Cut row ask
    // once each, and opening the menu does not ask: 3 in all.
    EXPECT_EQ(asked, 3);

    allow = true;
    f.select(0, 7);
    f.act(&TextInput::copy);
    EXPECT_EQ(clipboard_text(), std::string("hunter2"));
    // Goes to one second before the limit, and the next step to one second past it, so the removal
    // is pinned between the two.
    f.t.advance_clock(widget_kit::clipboard::SECRET_CLIPBOARD_TIME - std::chrono::seconds(1));
    EXPECT_EQ(clipboard_text(), std::string("hunter2"));
    f.t.advance_clock(std::chrono::seconds(2));
    EXPECT_FALSE(clipboard_text()) << "the secret is gone from the clipboard";

    // A copy made meanwhile stays.
    f.act(&TextInput::cut);
    // The range 0 to 7 stayed selected after the copy, so the cut takes "hunter2" and puts it on
    // the clipboard with a new time limit.
    EXPECT_EQ(f.text(), "-secret");
    put_text("copied since");
    // The removal due for "hunter2" falls into this span and has to notice that the clipboard now
    // holds something else.
    f.t.advance_clock(widget_kit::clipboard::SECRET_CLIPBOARD_TIME * 2);
    EXPECT_EQ(clipboard_text(), std::string("copied since"));
    set_masked_copy_guard(nullptr);
}

TEST(TextInputClipboard, ContextMenuRowsFollowTheState)
{
    // Joins the labels of the usable rows in menu order, so a whole menu state compares as one
    // string.
    auto enabled = [](const TextInput& t) {
        std::string out;
        for (const auto& r : t.context_menu_rows())
            if (!r.disabled)
                out += std::string(out.empty() ? "" : ",") + r.label;
        return out;
    };
    InputFixture empty;
    put_text("x");
    open_menu(empty);
    EXPECT_EQ(enabled(empty.get()), "Paste");

    InputFixture f;
    f.set_text("abc");
    // Typing leaves an undo step, which set_text does not, so Undo is usable here.
    f.type("d");
    ui::write_to_clipboard(ui::ClipboardItem::with_png({ std::byte { 1 } }));
    open_menu(f);
    EXPECT_EQ(enabled(f.get()), "Undo,Select all") << "empty selection, no text on the clipboard";
    // The rows are worked out from the current state at each call, so a new selection enables Cut,
    // Copy and Delete while the menu is open. Paste stays disabled because the clipboard still
    // holds an image.
    f.select(1, 2);
    EXPECT_EQ(enabled(f.get()), "Undo,Cut,Copy,Delete,Select all");

    InputFixture ro({ "", 0, false, true, true, false });
    ro.set_text("abc");
    ro.select(0, 2);
    put_text("y");
    open_menu(ro, { 0, 0 });
    EXPECT_EQ(enabled(ro.get()), "Copy,Select all");
    auto rows = ro.get().context_menu_rows();
    // The indexes count disabled rows too. Neither of these is usable in this input, yet both keep
    // their place and their hint.
    EXPECT_STREQ(rows[1].hint, "Ctrl+Shift+Z");
    EXPECT_STREQ(rows[5].hint, "Del");
}

TEST(TextInputClipboard, ContextMenuRowActions)
{
    InputFixture f;
    f.set_text("one two");
    f.select(3, 7);
    f.with([](TextInput& t, auto& cx) { t.open_context_menu({ 5, 5 }, cx); });
    f.with([](TextInput& t, auto& cx) { t.press_context_menu_row(ContextMenuRowKind::Copy, cx); });
    EXPECT_FALSE(f.get().context_menu) << "a row press closes the menu";
    EXPECT_EQ(clipboard_text(), std::string(" two"));
    EXPECT_EQ(last_copy_source(), "copy_source=text-input-context-menu");
    EXPECT_EQ(f.text(), "one two");
    // The menu was closed by the row before, which shows that a row's action does not need an open
    // menu.
    f.with([](TextInput& t, auto& cx) { t.press_context_menu_row(ContextMenuRowKind::Cut, cx); });
    EXPECT_EQ(f.text(), "one");
    f.with([](TextInput& t, auto& cx) {
        t.press_context_menu_row(ContextMenuRowKind::SelectAll, cx);
    });
    EXPECT_EQ(f.selection(), (ByteRange { 0, 3 }));
    EXPECT_FALSE(f.get().selection_reversed);
    // Pastes the " two" that Cut left on the clipboard over the selected "one".
    f.with([](TextInput& t, auto& cx) { t.press_context_menu_row(ContextMenuRowKind::Paste, cx); });
    f.t.run_until_parked();
    EXPECT_EQ(f.text(), " two");
    f.select(0, 1);
    f.with(
        [](TextInput& t, auto& cx) { t.press_context_menu_row(ContextMenuRowKind::Delete, cx); });
    EXPECT_EQ(f.text(), "two");
    f.with([](TextInput& t, auto& cx) { t.press_context_menu_row(ContextMenuRowKind::Undo, cx); });
    EXPECT_EQ(f.text(), " two");
    f.with([](TextInput& t, auto& cx) { t.press_context_menu_row(ContextMenuRowKind::Redo, cx); });
    EXPECT_EQ(f.text(), "two");
}

// The menu drawn in a window: its rows, their ids and the width that follows the UI scale.
struct MenuHost {
    ui::Entity<TextInput> input;
    std::uint32_t percent = 100;
    ui::AnyElement render(ui::Window&, ui::Context<MenuHost>& cx)
    {
        auto menu = input.update(cx, [&](TextInput& t, ui::Context<TextInput>& icx) {
            return t.render_context_menu(percent, icx);
        });
        if (!menu)
            return ui::into_element(ui::div().size_full());
        return ui::into_element(ui::div().size_full().child(std::move(*menu)));
    }
};

TEST(TextInputClipboard, ContextMenuWidthAndPresses)
{
    use_test_state_dir();
    ui::TestApp t;
    std::optional<ui::Entity<TextInput>> input;
    // On the clipboard before the menu opens, so that its Paste row is usable.
    put_text("pasted");
    auto win = t.open_window({ 800, 600 }, [&](ui::Window&, ui::App& app) {
        input = app.new_entity<TextInput>(
            [](ui::Context<TextInput>& cx) { return TextInput::from_options(single_line(), cx); });
        input->update(app, [](TextInput& ti, auto& cx) {
            ti.set_text("abc", cx);
            ti.open_context_menu({ 100, 100 }, cx);
        });
        return app.new_entity<MenuHost>(MenuHost { *input });
    });
    t.run_until_parked();
    auto undo_width = [&] { return win.bounds_of("Undo").size.width; };
    ASSERT_TRUE(win.find("Select all"));
    float at100 = undo_width();
    auto set_percent = [&](std::uint32_t p) {
        // A new percent takes effect in the next frame, so the host is notified and the app runs
        // until idle before a width is read.
        win.update([&](MenuHost& h, auto& cx) {
            h.percent = p;
            cx.notify();
        });
        t.run_until_parked();
    };
    set_percent(250);
    // Comparing differences leaves out fixed padding around the row. The numbers fit a width of
    // 188 px times a scale held between 0.8 and 2: 250 percent adds 188 * (2 - 1) = 188 and not
    // 282, and 50 percent takes off 188 * 0.2 = 37.6 and not 94.
    EXPECT_NEAR(undo_width() - at100, 188.f, 0.01f);
    set_percent(50);
    EXPECT_NEAR(at100 - undo_width(), 188.f * 0.2f, 0.01f);
    set_percent(100);
    // A press on a disabled row ("Undo": no history) changes nothing and keeps the menu open.
    win.click_on("Undo");
    EXPECT_TRUE(input->read(t.app()).context_menu);
    win.click_on("Paste");
    t.run_until_parked();
    // A usable row closes the menu, unlike the disabled one above, and the text lands at the end
    // of "abc", where set_text left the caret.
    EXPECT_FALSE(input->read(t.app()).context_menu);
    EXPECT_EQ(*input->read(t.app()).text(), "abcpasted");
}

} // namespace
