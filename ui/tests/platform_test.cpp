// Platform services under the offscreen platform: appearance without a portal follows the
// palette, clipboard entries round-trip, Qt key presses become our keystrokes, and file prompts
// without a widgets application answer as cancelled instead of hanging.

#include "ui/platform.hpp"
#include "ui/qt_window.hpp"
#include "ui/test_dispatcher.hpp"
#include "ui/ui.hpp"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QPalette>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <tuple>

namespace {

using namespace ui;

TEST(Appearance, WithoutAPortalThePaletteDecidesAndObserversHearChanges)
{
    unsetenv("DBUS_SESSION_BUS_ADDRESS"); // no session bus: no portal
    QPalette original = QGuiApplication::palette();
    QPalette light = original;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    QGuiApplication::setPalette(light);
    AppearanceWatcher w;
    EXPECT_FALSE(w.from_portal());
    EXPECT_EQ(w.appearance(), Appearance::Light);
    std::vector<Appearance> seen;
    auto sub = w.observe([&](Appearance a) { seen.push_back(a); });
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 34));
    QGuiApplication::setPalette(dark);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.appearance(), Appearance::Dark);
    sub.reset();
    QGuiApplication::setPalette(light);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.appearance(), Appearance::Light);
    EXPECT_EQ(seen,
        std::vector<Appearance> { Appearance::Dark }); // the dropped observer heard nothing more
    QGuiApplication::setPalette(original);
}

TEST(Appearance, PortalColourSchemes)
{
    EXPECT_EQ(AppearanceWatcher::from_color_scheme(1), Appearance::Dark);
    EXPECT_EQ(AppearanceWatcher::from_color_scheme(2), Appearance::Light);
    EXPECT_EQ(AppearanceWatcher::from_color_scheme(0), std::nullopt);
    EXPECT_EQ(AppearanceWatcher::from_color_scheme(7), std::nullopt);
}

TEST(QtKeys, KeyPressesBecomeKeystrokes)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        const char* want;
        std::optional<std::string> typed;
    };
    const Case cases[] = {
        { Qt::Key_A, Qt::NoModifier, "a", "a", "a" },
        { Qt::Key_A, Qt::ShiftModifier, "A", "shift-a", "A" },
        { Qt::Key_A, Qt::ControlModifier, "\x01", "ctrl-a", std::nullopt },
        { Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier, "\x14", "ctrl-shift-t",
            std::nullopt },
        { Qt::Key_PageDown, Qt::NoModifier, "", "pagedown", std::nullopt },
        { Qt::Key_F5, Qt::AltModifier, "", "alt-f5", std::nullopt },
        { Qt::Key_Return, Qt::NoModifier, "\r", "enter", std::nullopt },
        { Qt::Key_Backtab, Qt::ShiftModifier, "", "shift-tab", std::nullopt },
        { Qt::Key_BracketLeft, Qt::ControlModifier, "\x1b", "ctrl-[", std::nullopt },
        { Qt::Key_Space, Qt::NoModifier, " ", "space", " " },
        { Qt::Key_Eacute, Qt::ControlModifier, "", "ctrl-é", std::nullopt },
        { Qt::Key_Agrave, Qt::ControlModifier, "\u00e0", "ctrl-à", std::nullopt },
    };
    for (const auto& c : cases) {
        auto k = keystroke_from_qt(c.key, c.mods, c.text);
        ASSERT_TRUE(k) << c.want;
        auto want = Keystroke::parse(c.want);
        ASSERT_TRUE(want) << c.want;
        EXPECT_TRUE(k->same_as(*want)) << c.want << " got key " << k->key;
        EXPECT_EQ(k->key_char, c.typed) << c.want;
    }
    EXPECT_FALSE(
        keystroke_from_qt(0x01000000 + 0xffff, Qt::NoModifier, "")); // a key we have no name for
}

// Without a keyboard map (Wayland), a key of the digit row gives the digit of its place as its
// Shift level when it typed a symbol, or that digit with Shift.
TEST(QtKeys, TheDigitRowsPlaceStandsForTheShiftLevelWithoutAKeyboardMap)
{
    const std::tuple<const char*, std::uint32_t, char> cases[] = {
        { "ctrl-&", 10, '1' }, // AZERTY
        { "ctrl-shift-1", 10, '1' },
        { "ctrl-é", 11, '2' },
        { "ctrl-à", 19, '0' },
        { "ctrl-1", 10, 0 }, // US: the digit is its first level
        { "ctrl-shift-!", 10, 0 },
        { "ctrl-shift-2", 10, 0 }, // not this key's digit
        { "ctrl-q", 24, 0 },
        { "ctrl-&", 9, 0 },
    };
    for (const auto& [chord, code, digit] : cases)
        EXPECT_EQ(digit_row_shifted_digit(*Keystroke::parse(chord), code), digit) << chord;
}

TEST(PathPrompt, WithoutWidgetsTheAnswerIsCancelled)
{
    // No session bus here: the program's own dialog is asked, which needs the widgets
    // application, so the answer is a cancel (not a wait for ever).
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto rx = prompt_for_paths({ true, false, false, "Import", {}, false });
    std::optional<PathAnswer> answer;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!answer && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (auto got = rx.try_recv())
            answer = std::move(*got);
    }
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
}

} // namespace

namespace {

// Records what the input method sends, as a text of UTF-16 units with a marked range.
struct Recorder final : ui::InputHandler {
    std::u16string text;
    std::optional<ui::Range16> marked;
    std::optional<ui::Utf16Selection> selected_text_range() override
    {
        return ui::Utf16Selection { { text.size(), text.size() }, false };
    }
    std::optional<ui::Range16> marked_text_range() override { return marked; }
    std::optional<std::string> text_for_range(ui::Range16, ui::Range16&) override
    {
        return std::nullopt;
    }
    void replace_text_in_range(std::optional<ui::Range16> r, std::string_view s) override
    {
        ui::Range16 at = r ? *r : marked.value_or(ui::Range16 { text.size(), text.size() });
        text.replace(at.start, at.end - at.start,
            QString::fromUtf8(s.data(), qsizetype(s.size())).toStdU16String());
        marked.reset();
    }
    void replace_and_mark_text_in_range(
        std::optional<ui::Range16> r, std::string_view s, std::optional<ui::Range16>) override
    {
        ui::Range16 at = r ? *r : marked.value_or(ui::Range16 { text.size(), text.size() });
        auto u = QString::fromUtf8(s.data(), qsizetype(s.size())).toStdU16String();
        text.replace(at.start, at.end - at.start, u);
        marked = ui::Range16 { at.start, at.start + u.size() };
    }
    void unmark_text() override { marked.reset(); }
    std::optional<ui::Bounds> bounds_for_range(ui::Range16) override
    {
        return ui::Bounds { { 10, 20 }, { 2, 16 } };
    }
    std::optional<std::size_t> character_index_for_point(ui::Point) override
    {
        return std::nullopt;
    }
};

// The handler lives for one frame; the test draws once and reads it from the window.
struct ImeField {
    ui::FocusHandle focus = ui::FocusHandle::create();
    ui::AnyElement render(ui::Window& w, ui::Context<ImeField>&)
    {
        w.handle_input(focus, std::make_unique<Recorder>());
        return ui::into_element(ui::div().size_full().track_focus(focus));
    }
};

} // namespace

// Qt's input-method events reach the focused handler: pre-edit is marked, a commit replaces it,
// and queries report the caret in UTF-16 units with its rectangle.
TEST(QtInputMethod, PreeditAndCommitReachTheFocusedHandler)
{
    auto dispatcher = std::make_shared<ui::TestDispatcher>();
    ui::App app(dispatcher);
    ui::WindowOptions o;
    o.size = { 200, 100 };
    o.show = false;
    ui::QtWindow win(app, o);
    auto view = app.new_entity(ImeField {});
    win.set_root(view);
    win.window().focus(view.read(app).focus);
    win.window().draw();
    auto handler = [&] { return static_cast<Recorder*>(win.window().input_handler()); };
    ASSERT_TRUE(handler());
    handler()->text = u"ab\U0001F600"; // the emoji takes two units
    QInputMethodEvent pre("\xE3\x81\x8B", {});
    QCoreApplication::sendEvent(&win, &pre);
    EXPECT_EQ(handler()->text, u"ab\U0001F600\u304B");
    EXPECT_EQ(handler()->marked, (ui::Range16 { 4, 5 }));
    QInputMethodEvent commit;
    commit.setCommitString("\xE6\x9B\xB8");
    QCoreApplication::sendEvent(&win, &commit);
    EXPECT_EQ(handler()->text, u"ab\U0001F600\u66F8");
    EXPECT_FALSE(handler()->marked);
    QInputMethodQueryEvent q(Qt::ImEnabled | Qt::ImCursorPosition | Qt::ImCursorRectangle);
    QCoreApplication::sendEvent(&win, &q);
    EXPECT_TRUE(q.value(Qt::ImEnabled).toBool());
    EXPECT_EQ(q.value(Qt::ImCursorPosition).toLongLong(), 5);
    EXPECT_EQ(q.value(Qt::ImCursorRectangle).toRectF(), QRectF(10, 20, 2, 16));
}
