#include "text_input_model_fixture.hpp"

#include "tarvo-base/utf8.hpp"
#include "ui/platform.hpp"
#include "ui/window.hpp"
#include "widget-kit/clipboard/clipboard.hpp"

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

std::optional<std::string> clipboard_text()
{
    auto item = ui::read_from_clipboard();
    if (!item || !item->text)
        return std::nullopt;
    return *item->text;
}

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
    put_text("old");
    f.select(5, 9);
    f.act(&TextInput::copy);
    EXPECT_EQ(clipboard_text(), std::string("this"));
    EXPECT_EQ(f.text(), "copy this text");
    EXPECT_EQ(last_copy_source(), "copy_source=text-input-shortcut");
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
    f.set_text("locked");
    f.select(0, 3);
    f.act(&TextInput::cut);
    EXPECT_EQ(clipboard_text(), std::string("loc"));
    EXPECT_EQ(f.text(), "locked");
    put_text("ignored");
    f.act(static_cast<void (TextInput::*)(ui::Context<TextInput>&)>(&TextInput::paste));
    EXPECT_EQ(f.text(), "locked");
}

TEST(TextInputClipboard, PasteReplacesSelectionWithInsertRules)
{
    using PasteFn = void (TextInput::*)(ui::Context<TextInput>&);
    PasteFn paste = &TextInput::paste;
    InputFixture single;
    single.set_text("host:22");
    single.select(0, 4);
    put_text("db\r\nserver\n");
    single.act(paste);
    EXPECT_EQ(single.text(), "db server :22");
    single.act(&TextInput::undo);
    EXPECT_EQ(single.text(), "host:22");

    InputFixture multi(multi_line());
    multi.set_text("ab");
    multi.select(1, 1);
    put_text("1\r\n2");
    multi.act(paste);
    EXPECT_EQ(multi.text(), "a1\r\n2b");

    // An image-only clipboard pastes nothing.
    ui::write_to_clipboard(ui::ClipboardItem::with_png(
        { std::byte { 0x89 }, std::byte { 'P' }, std::byte { 'N' }, std::byte { 'G' } }));
    int before = multi.notifies;
    multi.act(paste);
    EXPECT_EQ(multi.text(), "a1\r\n2b");
    EXPECT_EQ(multi.notifies, before);
}

// Bytes that are not UTF-8 on the system clipboard never reach the text as broken characters.
TEST(TextInputClipboard, InvalidUtf8FromTheClipboard)
{
    auto* data = new QMimeData;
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
    f.act(static_cast<void (TextInput::*)(ui::Context<TextInput>&)>(&TextInput::paste));
    std::string text = f.text();
    EXPECT_TRUE(tarvo_base::utf8::is_valid(text)) << text;
    EXPECT_EQ(text.rfind("ok", 0), 0u);
    EXPECT_NE(text.find("end"), std::string::npos);
    // Every step over the text stays on character boundaries.
    for (std::size_t off = 0; off < text.size(); off = f.get().next_boundary(off))
        ASSERT_TRUE(f.get().model.rope().is_char_boundary(off));
}

// A 50 MB paste lands whole, can be undone and leaves the input responsive to further keys.
TEST(TextInputClipboard, FiftyMegabytePaste)
{
    std::string big;
    big.reserve(50u << 20);
    std::string line
        = "0123456789 the quick brown fox jumps over the lazy dog \xE6\xBC\xA2\xF0\x9F\x91\x8D\n";
    while (big.size() + line.size() <= (50u << 20))
        big += line;
    put_text(big);
    InputFixture f(multi_line());
    f.set_text("[]");
    f.select(1, 1);
    f.with([](TextInput& t, auto&) { t.rebuild_content_width_cache(); });
    f.act(static_cast<void (TextInput::*)(ui::Context<TextInput>&)>(&TextInput::paste));
    ASSERT_EQ(f.get().model.len(), big.size() + 2);
    EXPECT_EQ(f.selection().start, big.size() + 1);
    EXPECT_EQ(f.get().content_width_cache->line_units.size(), f.get().model.max_row() + 1u);
    f.act(&TextInput::backspace); // removes the final line feed
    f.act(&TextInput::left);
    f.act(&TextInput::word_left);
    f.type("x");
    EXPECT_EQ(f.get().model.len(), big.size() + 2);
    for (int i = 0; i < 2; ++i)
        f.act(&TextInput::undo);
    EXPECT_EQ(f.get().model.len(), big.size() + 2) << "back to the pasted text";
    f.act(&TextInput::undo);
    EXPECT_EQ(f.text(), "[]");
}

// A long pasted text in a single-line input becomes one line; every key still works on it.
TEST(TextInputClipboard, LongPasteIntoSingleLine)
{
    std::string big;
    while (big.size() < (8u << 20))
        big += "word\r\nnext line \xE2\x80\x94 ";
    put_text(big);
    InputFixture f;
    f.act(static_cast<void (TextInput::*)(ui::Context<TextInput>&)>(&TextInput::paste));
    ASSERT_EQ(f.get().model.max_row(), 0u);
    std::size_t len = f.get().model.len();
    EXPECT_EQ(len, big.size() - big.size() / std::string("word\r\nnext line \xE2\x80\x94 ").size());
    f.act(&TextInput::home);
    EXPECT_EQ(f.selection().start, 0u);
    f.act(&TextInput::end);
    EXPECT_EQ(f.selection().start, len);
    f.act(&TextInput::delete_word_left);
    f.act(&TextInput::select_home);
    f.act(&TextInput::copy);
    EXPECT_EQ(clipboard_text()->size(), f.get().model.len());
}

TEST(TextInputClipboard, ContextMenuRowsFollowTheState)
{
    auto enabled = [](const TextInput& t) {
        std::string out;
        for (const auto& r : t.context_menu_rows())
            if (!r.disabled)
                out += std::string(out.empty() ? "" : ",") + r.label;
        return out;
    };
    InputFixture empty;
    put_text("x");
    empty.with([](TextInput& t, auto& cx) { t.open_context_menu({ 10, 10 }, cx); });
    EXPECT_EQ(enabled(empty.get()), "Paste");

    InputFixture f;
    f.set_text("abc");
    f.type("d");
    ui::write_to_clipboard(ui::ClipboardItem::with_png({ std::byte { 1 } }));
    f.with([](TextInput& t, auto& cx) { t.open_context_menu({ 10, 10 }, cx); });
    EXPECT_EQ(enabled(f.get()), "Undo,Select all") << "empty selection, no text on the clipboard";
    f.select(1, 2);
    EXPECT_EQ(enabled(f.get()), "Undo,Cut,Copy,Delete,Select all");

    InputFixture ro({ "", 0, false, true, true, false });
    ro.set_text("abc");
    ro.select(0, 2);
    put_text("y");
    ro.with([](TextInput& t, auto& cx) { t.open_context_menu({ 0, 0 }, cx); });
    EXPECT_EQ(enabled(ro.get()), "Copy,Select all");
    auto rows = ro.get().context_menu_rows();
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
    f.with([](TextInput& t, auto& cx) { t.press_context_menu_row(ContextMenuRowKind::Cut, cx); });
    EXPECT_EQ(f.text(), "one");
    f.with([](TextInput& t, auto& cx) {
        t.press_context_menu_row(ContextMenuRowKind::SelectAll, cx);
    });
    EXPECT_EQ(f.selection(), (ByteRange { 0, 3 }));
    EXPECT_FALSE(f.get().selection_reversed);
    f.with([](TextInput& t, auto& cx) { t.press_context_menu_row(ContextMenuRowKind::Paste, cx); });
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
    auto undo_width = [&] { return win.bounds_of("Undo").size.width; };
    ASSERT_TRUE(win.find("Select all"));
    float at100 = undo_width();
    auto set_percent = [&](std::uint32_t p) {
        win.update([&](MenuHost& h, auto& cx) {
            h.percent = p;
            cx.notify();
        });
        t.run_until_parked();
    };
    set_percent(250);
    EXPECT_NEAR(undo_width() - at100, 188.f, 0.01f);
    set_percent(50);
    EXPECT_NEAR(at100 - undo_width(), 188.f * 0.2f, 0.01f);
    set_percent(100);
    // A press on a disabled row ("Undo": no history) changes nothing and keeps the menu open.
    win.click_on("Undo");
    EXPECT_TRUE(input->read(t.app()).context_menu);
    win.click_on("Paste");
    EXPECT_FALSE(input->read(t.app()).context_menu);
    EXPECT_EQ(*input->read(t.app()).text(), "abcpasted");
}

} // namespace
