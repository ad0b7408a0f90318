// Key dispatch through a window: interceptors, capture listeners, bindings with key contexts,
// actions along the focus path, bubble listeners and text insertion; focus and tab cycling.

#include "ui/testing/test_app.hpp"
#include "ui/tests/test_fonts.hpp"
#include "ui/ui.hpp"

#include <QColor>
#include <QImage>
#include <QString>
#include <gtest/gtest.h>

UI_ACTION(text_input, SelectAll)
UI_ACTION(torvane, NewTab)
UI_ACTION(torvane, Unbound)
UI_ACTION(menu_test, Leave)
UI_ACTION(menu_test, Other)

namespace {

using namespace ui;

// A workspace with a text input and a terminal side by side.
struct Workspace {
    FocusHandle input = FocusHandle::create(), terminal = FocusHandle::create();
    std::vector<std::string> log;
    std::string typed;
    bool terminal_shown = true;

    AnyElement render(Window&, Context<Workspace>& cx)
    {
        auto self = cx.weak_entity();
        auto note = [self](App& app, std::string what) {
            self.update(app, [&](Workspace& w, Context<Workspace>&) { w.log.push_back(what); });
        };
        auto terminal_box = div()
                                .id("terminal")
                                .key_context("Terminal")
                                .track_focus(terminal)
                                .w(200)
                                .h(40)
                                .capture_key_down([note](const KeyDownEvent& e, Window&, App& app) {
                                    note(app, "capture terminal " + e.keystroke.key);
                                })
                                .on_key_down([note](const KeyDownEvent& e, Window&, App& app) {
                                    note(app, "terminal key " + e.keystroke.key);
                                    app.stop_propagation();
                                })
                                .capture_action<torvane::Unbound>(
                                    [note](const torvane::Unbound&, Window&, App& app) {
                                        note(app, "capture unbound");
                                    });
        auto root = div()
                        .id("workspace")
                        .key_context("Workspace")
                        .size_full()
                        .flex()
                        .flex_row()
                        .capture_key_down([note](const KeyDownEvent& e, Window&, App& app) {
                            note(app, "capture workspace " + e.keystroke.key);
                        })
                        .on_key_down([note](const KeyDownEvent& e, Window&, App& app) {
                            note(app, "bubble workspace " + e.keystroke.key);
                        })
                        .on_action<torvane::NewTab>([note](const torvane::NewTab&, Window&,
                                                        App& app) { note(app, "new tab"); })
                        .capture_action<text_input::SelectAll>(
                            [note](const text_input::SelectAll&, Window&, App& app) {
                                note(app, "capture select all");
                            })
                        .child(div()
                                   .id("text_input")
                                   .key_context("TextInput")
                                   .track_focus(input)
                                   .w(200)
                                   .h(40)
                                   .on_action<text_input::SelectAll>(
                                       [note](const text_input::SelectAll&, Window&, App& app) {
                                           note(app, "select all");
                                       }));
        if (terminal_shown)
            root.child(std::move(terminal_box));
        return into_element(std::move(root));
    }
};

class KeyDispatch : public testing::Test {
protected:
    void SetUp() override
    {
        ui_test::register_test_fonts(t.app().text_system());
        t.app().bind_keys({ KeyBinding("ctrl-a", text_input::SelectAll {}, "TextInput"),
            KeyBinding("ctrl-shift-t", torvane::NewTab {}),
            KeyBinding("ctrl-u", torvane::Unbound {}, "Terminal") });
    }
    std::vector<std::string> log()
    {
        return win->read([](const Workspace& w) { return w.log; });
    }
    void clear_log()
    {
        win->update([](Workspace& w, Context<Workspace>&) { w.log.clear(); });
    }

    TestApp t;
    std::optional<TestView<Workspace>> win = t.open_window(
        { 800, 600 }, [](Window&, App& app) { return app.new_entity(Workspace {}); });
};

TEST_F(KeyDispatch, BindingsReachTheContextOnTheFocusPath)
{
    struct Case {
        const char* focus;
        const char* chord;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        // Ctrl+A is the text input's own chord, seen first by a capture listener above it...
        { "text_input", "ctrl-a", { "capture workspace a", "capture select all", "select all" } },
        // ...and reaches the terminal as a key inside a "Terminal" context.
        { "terminal", "ctrl-a", { "capture workspace a", "capture terminal a", "terminal key a" } },
        // An application binding wins over the terminal's key listener.
        { "terminal", "ctrl-shift-t", { "capture workspace t", "capture terminal t", "new tab" } },
        { "text_input", "ctrl-shift-t", { "capture workspace t", "new tab" } },
        // A bound action nobody handles lets the key go on to the listeners; a listener of the
        // capture phase alone does not handle it.
        { "terminal", "ctrl-u",
            { "capture workspace u", "capture terminal u", "capture unbound", "terminal key u" } },
        // An unbound key bubbles from the focus up to the root.
        { "text_input", "f5", { "capture workspace f5", "bubble workspace f5" } },
    };
    for (const auto& c : cases) {
        win->click_on(c.focus);
        clear_log();
        win->simulate_keystrokes(c.chord);
        EXPECT_EQ(log(), c.want) << c.focus << " " << c.chord;
    }
}

TEST_F(KeyDispatch, InterceptorsRunFirstAndCanConsume)
{
    bool consume = true;
    std::vector<std::string> seen;
    auto sub = intercept_keystrokes(t.app(), [&](const KeyDownEvent& e, Window&, App& app) {
        seen.push_back(e.keystroke.key);
        if (consume)
            app.stop_propagation();
    });
    win->click_on("terminal");
    clear_log();
    win->simulate_keystrokes("ctrl-shift-t");
    EXPECT_EQ(seen, std::vector<std::string> { "t" });
    EXPECT_TRUE(log().empty());
    consume = false;
    win->simulate_keystrokes("x");
    EXPECT_EQ(log(),
        (std::vector<std::string> {
            "capture workspace x", "capture terminal x", "terminal key x" }));
    sub.reset();
    win->simulate_keystrokes("y");
    EXPECT_EQ(seen.size(), 2u); // the dropped interceptor no longer runs
}

TEST_F(KeyDispatch, ClickFocusesTheDeepestTrackedElement)
{
    EXPECT_EQ(t.app().update([&](App&) { return win->window().focused_id(); }), 0u);
    win->click_on("terminal");
    EXPECT_TRUE(
        win->read([&](const Workspace& w) { return win->window().is_focused(w.terminal); }));
    EXPECT_EQ(win->window().context_path(), (std::vector<std::string> { "Workspace", "Terminal" }));
    // With nothing focused keys go to the root: only its context and context-free bindings match.
    win->window().blur();
    t.run_until_parked();
    clear_log();
    win->simulate_keystrokes("ctrl-a ctrl-shift-t");
    EXPECT_EQ(log(),
        (std::vector<std::string> {
            "capture workspace a", "bubble workspace a", "capture workspace t", "new tab" }));
}

// A key that comes after a change the window has not drawn yet (the terminal taken off the screen,
// its focus kept) goes by what the window now shows, not by the last frame's listeners.
TEST_F(KeyDispatch, AKeyAheadOfTheFrameOfAChangeGoesByTheChange)
{
    win->click_on("terminal");
    win->view().update(t.app(), [](Workspace& w, Context<Workspace>& cx) {
        w.terminal_shown = false;
        w.log.clear();
        cx.notify();
    });
    ASSERT_TRUE(win->window().needs_redraw());
    auto x = Keystroke::parse("x");
    ASSERT_TRUE(x);
    win->window().dispatch_key_down(*x);
    EXPECT_EQ(log(), (std::vector<std::string> { "capture workspace x", "bubble workspace x" }));
}

// Tab stops cycle by tab index, then paint order, wrapping at both ends; other handles are skipped.
TEST(FocusCycle, TabStopsCycleByIndexThenPaintOrder)
{
    TestApp t;
    struct Form {
        std::vector<FocusHandle> handles;
        AnyElement render(Window&, Context<Form>&)
        {
            std::vector<AnyElement> rows;
            for (std::size_t i = 0; i < handles.size(); ++i)
                rows.push_back(into_element(
                    div().id(ElementId("field", std::int64_t(i))).h(20).track_focus(handles[i])));
            return into_element(div().flex().flex_col().children(std::move(rows)));
        }
    };
    std::vector<FocusHandle> hs(4);
    for (auto& h : hs)
        h = FocusHandle::create();
    hs[0].set_tab_stop(true).set_tab_index(1);
    hs[1].set_tab_stop(true).set_tab_index(0);
    hs[2].set_tab_stop(false);
    hs[3].set_tab_stop(true).set_tab_index(1);
    auto win = t.open_window(
        { 300, 200 }, [&](Window&, App& app) { return app.new_entity(Form { hs }); });
    Window& w = win.window();
    std::vector<FocusId> order;
    for (int i = 0; i < 4; ++i) {
        w.focus_next();
        order.push_back(w.focused_id());
    }
    EXPECT_EQ(order, (std::vector<FocusId> { hs[1].id(), hs[0].id(), hs[3].id(), hs[1].id() }));
    w.focus_prev();
    EXPECT_EQ(w.focused_id(), hs[3].id());
}

// A form of element tab stops (an input handle, two buttons) under a dialog that traps the focus:
// Tab stays in the dialog, a focus behind it moves in, Enter and Space press the focused button,
// and a button keeps its focus from frame to frame.
TEST(FocusCycle, ElementTabStopsPressOnEnterAndSpaceAndStayInTheirTrap)
{
    TestApp t;
    struct Form {
        FocusHandle name = FocusHandle::create().set_tab_stop(true);
        bool dialog = false;
        std::vector<std::string> pressed;
        AnyElement render(Window&, Context<Form>& cx)
        {
            auto press = [weak = cx.weak_entity()](std::string what) {
                return [weak, what](const ClickEvent& e, Window&, App& app) {
                    weak.update(app, [&](Form& f, Context<Form>& fcx) {
                        f.pressed.push_back(what + (e.keyboard ? " key" : " mouse"));
                        fcx.notify();
                    });
                };
            };
            auto root = div().flex().flex_col().child(div().id("name").h(20).track_focus(name));
            root.child(div().id("ok").h(20).tab_stop().on_click(press("ok")));
            root.child(div().id("plain").h(20).on_click(press("plain")));
            if (dialog)
                root.child(div()
                               .id("dialog")
                               .focus_trap()
                               .child(div().id("yes").h(20).tab_stop().on_click(press("yes")))
                               .child(div().id("no").h(20).tab_stop().on_click(press("no"))));
            return into_element(std::move(root));
        }
    };
    auto win
        = t.open_window({ 300, 200 }, [&](Window&, App& app) { return app.new_entity(Form {}); });
    Window& w = win.window();
    auto name = win.read([](const Form& f) { return f.name.id(); });
    w.focus(win.read([](const Form& f) { return f.name; }));
    t.run_until_parked();
    win.simulate_keystrokes("space");
    EXPECT_TRUE(win.read([](const Form& f) { return f.pressed.empty(); }));
    EXPECT_FALSE(w.focused_is_pressable());
    w.focus_next();
    t.run_until_parked();
    FocusId ok = w.focused_id();
    EXPECT_NE(ok, name);
    EXPECT_TRUE(w.focused_is_pressable());
    win.simulate_keystrokes("enter space");
    EXPECT_EQ(win.read([](const Form& f) { return f.pressed; }),
        (std::vector<std::string> { "ok key", "ok key" }));
    EXPECT_EQ(w.focused_id(), ok) << "the button keeps its handle across frames";
    w.focus_next();
    EXPECT_EQ(w.focused_id(), name) << "a clickable element without a tab stop is skipped";

    win.update([](Form& f, Context<Form>& cx) {
        f.dialog = true;
        f.pressed.clear();
        cx.notify();
    });
    t.run_until_parked();
    w.focus_next(); // from behind the dialog into it
    t.run_until_parked();
    FocusId yes = w.focused_id();
    w.focus_next();
    FocusId no = w.focused_id();
    w.focus_next();
    EXPECT_EQ(w.focused_id(), yes) << "Tab wraps inside the trap";
    w.focus_prev();
    EXPECT_EQ(w.focused_id(), no);
    t.run_until_parked();
    win.simulate_keystrokes("space");
    EXPECT_EQ(
        win.read([](const Form& f) { return f.pressed; }), (std::vector<std::string> { "no key" }));
}

struct Field {
    FocusHandle focus = FocusHandle::create();
    std::u16string text;
    std::optional<Range16> marked;
    std::vector<std::string> calls;
};
struct Handler final : InputHandler {
    Entity<Field> field;
    App& app;
    Handler(Entity<Field> f, App& a)
        : field(std::move(f))
        , app(a)
    {
    }
    void edit(const std::function<void(Field&)>& fn)
    {
        field.update(app, [&](Field& x, Context<Field>& cx) {
            fn(x);
            cx.notify();
        });
    }
    const Field& f() { return field.read(app); }
    std::optional<Utf16Selection> selected_text_range() override
    {
        return Utf16Selection { { f().text.size(), f().text.size() }, false };
    }
    std::optional<Range16> marked_text_range() override { return f().marked; }
    std::optional<std::string> text_for_range(Range16, Range16&) override { return std::nullopt; }
    void replace_text_in_range(std::optional<Range16> r, std::string_view s) override
    {
        edit([&](Field& x) {
            Range16 at = r ? *r : x.marked.value_or(Range16 { x.text.size(), x.text.size() });
            x.text.replace(at.start, at.end - at.start,
                QString::fromUtf8(s.data(), qsizetype(s.size())).toStdU16String());
            x.marked.reset();
            x.calls.push_back("replace " + std::to_string(at.start) + "-" + std::to_string(at.end));
        });
    }
    void replace_and_mark_text_in_range(
        std::optional<Range16> r, std::string_view s, std::optional<Range16>) override
    {
        edit([&](Field& x) {
            Range16 at = r ? *r : x.marked.value_or(Range16 { x.text.size(), x.text.size() });
            auto u = QString::fromUtf8(s.data(), qsizetype(s.size())).toStdU16String();
            x.text.replace(at.start, at.end - at.start, u);
            x.marked = Range16 { at.start, at.start + u.size() };
            x.calls.push_back("mark " + std::to_string(at.start) + "-" + std::to_string(at.end));
        });
    }
    void unmark_text() override
    {
        edit([](Field& x) { x.marked.reset(); });
    }
    std::optional<Bounds> bounds_for_range(Range16) override { return std::nullopt; }
    std::optional<std::size_t> character_index_for_point(Point) override { return std::nullopt; }
};
struct FieldView {
    Entity<Field> field;
    AnyElement render(Window& w, Context<FieldView>& cx)
    {
        FocusHandle h = field.read(cx).focus;
        w.handle_input(h, std::make_unique<Handler>(field, cx));
        return into_element(div().id("field").w(200).h(30).track_focus(h));
    }
};

// A form taller than its scroll container, whose fields take typed text only while painted (as
// text inputs do): Tab and Shift+Tab reach the fields below the fold too, each focused field is
// scrolled wholly into view, and text typed at once after Tab lands in the field Tab moved to.
TEST(FocusCycle, FieldsOutOfSightAreTabStopsAndComeIntoViewWhenFocused)
{
    TestApp t;
    struct Form {
        std::vector<Entity<Field>> fields;
        std::shared_ptr<ScrollHandle> scroll = ScrollHandle::create();
        AnyElement render(Window&, Context<Form>& cx)
        {
            auto column
                = div().id("form").h(100).flex().flex_col().overflow_y_scroll().track_scroll(
                    scroll);
            for (std::size_t i = 0; i < fields.size(); ++i) {
                auto field = fields[i];
                auto painter = canvas([](Bounds, Window&, App&) { return 0; },
                    [field](Bounds, int&, Window& w, App& app) {
                        w.handle_input(
                            field.read(app).focus, std::make_unique<Handler>(field, app));
                    }).size_full();
                column.child(div()
                                 .id(ElementId("row", std::int64_t(i)))
                                 .h(40)
                                 .flex_none()
                                 .track_focus(field.read(cx).focus)
                                 .child(std::move(painter)));
            }
            return into_element(div().size_full().child(std::move(column)));
        }
    };
    std::vector<Entity<Field>> fields;
    for (int i = 0; i < 6; ++i) {
        fields.push_back(t.app().new_entity(Field {}));
        FocusHandle focus = fields.back().read(t.app()).focus;
        focus.set_tab_stop(true);
    }
    auto win = t.open_window(
        { 300, 300 }, [&](Window&, App& app) { return app.new_entity(Form { fields }); });
    Window& w = win.window();
    auto scroll = win.read([](const Form& f) { return f.scroll; });
    auto shown = [&](std::size_t i) {
        auto row = w.bounds_of("row#" + std::to_string(i));
        auto form = w.bounds_of("form");
        return row && form && row->top() >= form->top() && row->bottom() <= form->bottom();
    };
    t.run_until_parked();
    ASSERT_FALSE(shown(3)) << "the fourth field starts below the fold";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        w.focus_next();
        ASSERT_EQ(w.focused_id(), fields[i].read(t.app()).focus.id()) << "field " << i;
        // Typed before any frame showed the field: the key draws one first.
        auto k = Keystroke::parse("x");
        ASSERT_TRUE(k);
        k->key_char = "x";
        w.dispatch_key_down(*k);
        t.run_until_parked();
        EXPECT_TRUE(shown(i)) << "field " << i << " at scroll " << scroll->offset().y;
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(fields[i].read(t.app()).text, u"x") << "field " << i;
    EXPECT_GT(scroll->offset().y, 0);
    w.focus_next();
    t.run_until_parked();
    EXPECT_TRUE(shown(0)) << "Tab wraps to the first field and scrolls back up";
    EXPECT_EQ(scroll->offset().y, 0);
    w.focus_prev();
    t.run_until_parked();
    EXPECT_TRUE(shown(fields.size() - 1));

    // A popover that closes gives the focus to its view, which is no stop: Tab goes on from the
    // field that had it.
    w.focus_next();
    w.focus_next();
    FocusHandle view_focus = FocusHandle::create();
    w.focus(view_focus);
    w.focus_next();
    EXPECT_EQ(w.focused_id(), fields[2].read(t.app()).focus.id());
    w.focus(view_focus);
    w.focus_prev();
    EXPECT_EQ(w.focused_id(), fields[1].read(t.app()).focus.id());
}

TEST(RevealOffset, MovesTheLeastAndKeepsAMarginWhereThereIsRoom)
{
    struct Case {
        float offset, start, length, view_start, view_length, max, expect;
    };
    // View 100..200, content scrollable up to 500.
    const Case cases[] = {
        { 50, 120, 30, 100, 100, 500, 50 }, // wholly in view: stays
        { 50, 90, 30, 100, 100, 500, 24 }, // above: up by 10, and the margin
        { 50, 190, 30, 100, 100, 500, 86 }, // below: down by 20, and the margin
        { 50, 150, 90, 100, 100, 500, 95 }, // no room for a margin: bottom edge meets the view's
        { 50, 160, 300, 100, 100, 500, 110 }, // longer than the view: its start at the view's top
        { 10, 40, 30, 100, 100, 500, 0 }, // never before the start of the content
        { 480, 400, 30, 100, 100, 500, 500 }, // nor past its end
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(
            reveal_offset(c.offset, c.start, c.length, c.view_start, c.view_length, c.max),
            c.expect)
            << c.start << "+" << c.length << " at " << c.offset;
}

// Text typed into a focused input arrives through its input handler in UTF-16 offsets.
TEST(InputMethod, TextAndPreeditReachTheFocusedHandlerInUtf16)
{
    TestApp t;
    auto field = t.app().new_entity(Field {});
    auto win = t.open_window(
        { 300, 100 }, [&](Window&, App& app) { return app.new_entity(FieldView { field }); });
    win.simulate_keystrokes("a"); // not focused: nothing to insert into
    EXPECT_TRUE(field.read(t.app()).text.empty());
    win.click_on("field");
    win.simulate_keystrokes("a shift-b ctrl-c"); // Ctrl+C types nothing
    win.simulate_input("\xF0\x9F\x98\x80"); // one emoji: two UTF-16 units
    win.simulate_ime("\xE3\x81\x8B", std::nullopt);
    win.simulate_input("\xE6\x9B\xB8");
    const Field& f = field.read(t.app());
    EXPECT_EQ(f.text, u"aB\U0001F600\u66F8");
    EXPECT_EQ(f.calls,
        (std::vector<std::string> {
            "replace 0-0", "replace 1-1", "replace 2-2", "mark 4-4", "replace 4-5" }));
}

// An open menu owns the keyboard: nothing behind it sees a key; Up, Down, Home, End and Tab
// move a highlight over its clickable rows (shown with their hover style), skipping a row
// that cannot be clicked; Enter and Space press the highlighted row; Escape dismisses it.
TEST(MenuKeys, TheOpenMenuTakesEveryKeyAndPicksItsHighlightedRow)
{
    TestApp t;
    struct Page {
        FocusHandle terminal = FocusHandle::create();
        bool open = false;
        std::vector<std::string> log;
        AnyElement render(Window&, Context<Page>& cx)
        {
            auto weak = cx.weak_entity();
            auto note = [weak](App& app, std::string what) {
                weak.update(app, [&](Page& p, Context<Page>& pcx) {
                    p.log.push_back(std::move(what));
                    if (what.rfind("pick", 0) == 0 || what == "dismiss")
                        p.open = false;
                    pcx.notify();
                });
            };
            auto root = div().size_full().child(
                div()
                    .id("terminal")
                    .track_focus(terminal)
                    .h(40)
                    .on_key_down([note](const KeyDownEvent& e, Window&, App& app) {
                        note(app, "terminal " + e.keystroke.key);
                    }));
            if (!open)
                return into_element(std::move(root));
            auto row = [&](std::string id, bool enabled) {
                auto d = div().id(id).h(20).w(100).hover([](Style& st) { st.bg(rgb(0xff0000)); });
                if (enabled)
                    d.on_click([note, id](const ClickEvent& e, Window&, App& app) {
                        note(app, "pick " + id + (e.keyboard ? " key" : " mouse"));
                    });
                return d;
            };
            root.child(div()
                           .id("menu")
                           .absolute()
                           .top(50)
                           .left(0)
                           .menu([note](Window&, App& app) { note(app, "dismiss"); })
                           .child(row("first", true))
                           .child(row("off", false))
                           .child(row("last", true)));
            return into_element(std::move(root));
        }
    };
    auto win
        = t.open_window({ 300, 200 }, [&](Window&, App& app) { return app.new_entity(Page {}); });
    Window& w = win.window();
    w.focus(win.read([](const Page& p) { return p.terminal; }));
    t.run_until_parked();
    std::vector<std::string> intercepted;
    auto sub = intercept_keystrokes(t.app(),
        [&](const KeyDownEvent& e, Window&, App&) { intercepted.push_back(e.keystroke.key); });
    auto open = [&] {
        win.update([](Page& p, Context<Page>& cx) {
            p.open = true;
            p.log.clear();
            cx.notify();
        });
        t.run_until_parked();
        intercepted.clear();
    };
    auto lit = [&](std::string_view id) {
        QImage image = w.render_image();
        Point c = win.bounds_of(id).center();
        return image.pixelColor(int(c.x), int(c.y)) == QColor(255, 0, 0);
    };
    auto log = [&] { return win.read([](const Page& p) { return p.log; }); };

    open();
    win.simulate_keystrokes("down");
    t.run_until_parked();
    EXPECT_TRUE(lit("first"));
    EXPECT_FALSE(lit("last"));
    win.simulate_keystrokes("down");
    t.run_until_parked();
    EXPECT_TRUE(lit("last")) << "the row that cannot be clicked is skipped";
    EXPECT_FALSE(lit("off"));
    win.simulate_keystrokes("tab");
    t.run_until_parked();
    EXPECT_TRUE(lit("first")) << "the highlight wraps";
    win.simulate_keystrokes("up end a shift-x ctrl-c");
    t.run_until_parked();
    EXPECT_TRUE(lit("last"));
    EXPECT_TRUE(log().empty()) << "no key reached the element behind the menu";
    EXPECT_TRUE(intercepted.empty()) << "nor an interceptor";
    win.simulate_keystrokes("enter");
    t.run_until_parked();
    EXPECT_EQ(log(), (std::vector<std::string> { "pick last key" }));

    const std::vector<std::pair<std::string, std::vector<std::string>>> closing = {
        { "home space", { "pick first key" } }, { "escape", { "dismiss" } },
        { "enter", {} }, // nothing highlighted: Enter picks nothing and stays in the menu
    };
    for (const auto& [keys, expected] : closing) {
        SCOPED_TRACE(keys);
        open();
        win.simulate_keystrokes(keys);
        t.run_until_parked();
        EXPECT_EQ(log(), expected);
        EXPECT_TRUE(intercepted.empty());
    }
    win.update([](Page& p, Context<Page>& cx) {
        p.open = false;
        p.log.clear();
        cx.notify();
    });
    t.run_until_parked();
    win.simulate_keystrokes("x");
    EXPECT_EQ(log(), (std::vector<std::string> { "terminal x" })) << "closed, keys go on as before";
}

// A chord bound to an action that reaches past menus (Quit) runs with a menu open, and the menu
// stays until the action closes it; any other bound chord stays with the menu.
TEST(MenuKeys, AnActionThatPassesMenusRunsWithAMenuOpen)
{
    TestApp t;
    struct Page {
        AnyElement render(Window&, Context<Page>&)
        {
            return into_element(div().size_full().child(div().id("menu").menu({}).child(
                div()
                    .id("row")
                    .h(20)
                    .hover([](Style&) {})
                    .on_click([](const ClickEvent&, Window&, App&) {}))));
        }
    };
    std::vector<std::string> ran;
    auto leave = t.app().on_action<menu_test::Leave>(
        [&](const menu_test::Leave&, App&) { ran.push_back("leave"); });
    auto other = t.app().on_action<menu_test::Other>(
        [&](const menu_test::Other&, App&) { ran.push_back("other"); });
    t.app().bind_keys({ KeyBinding("ctrl-shift-q", menu_test::Leave {}),
        KeyBinding("ctrl-shift-o", menu_test::Other {}) });
    t.app().pass_menus<menu_test::Leave>();
    auto win
        = t.open_window({ 300, 200 }, [&](Window&, App& app) { return app.new_entity(Page {}); });
    t.run_until_parked();
    win.simulate_keystrokes("ctrl-shift-o");
    EXPECT_TRUE(ran.empty()) << "the menu keeps a chord of its window";
    win.simulate_keystrokes("ctrl-shift-q");
    EXPECT_EQ(ran, (std::vector<std::string> { "leave" }));
}

// A focus scope is a trap in which every clickable element with an id is a tab stop, drawn with
// the scope's ring while focused and pressed by Enter; Tab never leaves it for a field behind.
TEST(FocusCycle, AFocusScopeMakesEveryControlATabStopAndKeepsTab)
{
    TestApp t;
    struct Dialog {
        FocusHandle filter = FocusHandle::create().set_tab_stop(true);
        std::vector<std::string> pressed;
        AnyElement render(Window&, Context<Dialog>& cx)
        {
            auto press = [weak = cx.weak_entity()](std::string what) {
                return [weak, what](const ClickEvent&, Window&, App& app) {
                    weak.update(
                        app, [&](Dialog& d, Context<Dialog>&) { d.pressed.push_back(what); });
                };
            };
            auto scope = div().id("scope").flex().flex_col().focus_scope(
                [](Style& st) { st.bg(rgb(0x00ff00)); });
            for (const char* id : { "check", "menu_button", "ok" })
                scope.child(div().id(id).h(20).w(80).on_click(press(id)));
            scope.child(div().id("label").h(20)); // not clickable: no stop
            return into_element(div()
                                    .flex()
                                    .flex_col()
                                    .child(div().id("filter").h(20).track_focus(filter))
                                    .child(std::move(scope)));
        }
    };
    auto win
        = t.open_window({ 300, 200 }, [&](Window&, App& app) { return app.new_entity(Dialog {}); });
    Window& w = win.window();
    const FocusId filter = win.read([](const Dialog& d) { return d.filter.id(); });
    w.focus(win.read([](const Dialog& d) { return d.filter; }));
    t.run_until_parked();
    std::vector<FocusId> seen;
    for (int i = 0; i < 4; ++i) {
        w.focus_next();
        t.run_until_parked();
        seen.push_back(w.focused_id());
        EXPECT_NE(w.focused_id(), filter) << "Tab stays in the scope";
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    EXPECT_EQ(seen[3], seen[0]) << "three stops, then around";
    w.focus_prev();
    t.run_until_parked();
    EXPECT_EQ(w.focused_id(), seen[2]);
    QImage image = w.render_image();
    Point c = win.bounds_of("ok").center();
    EXPECT_EQ(image.pixelColor(int(c.x), int(c.y)), QColor(0, 255, 0)) << "the ring shows";
    win.simulate_keystrokes("enter");
    EXPECT_EQ(
        win.read([](const Dialog& d) { return d.pressed; }), (std::vector<std::string> { "ok" }));
}

// A tab scope makes every clickable element with an id a tab stop drawn with its ring (also in a
// scroll container), outside the box only, and keeps no trap: Tab goes on to a stop after it. In a
// choice the arrows move the focus round its stops (with a modifier they do not); elsewhere they
// pass on. Enter and Space press the focused control.
TEST(FocusCycle, ATabScopeRingsEveryControlAndArrowsMoveWithinAChoice)
{
    TestApp t;
    struct Page {
        FocusHandle before = FocusHandle::create().set_tab_stop(true);
        std::vector<std::string> log;
        AnyElement render(Window&, Context<Page>& cx)
        {
            auto weak = cx.weak_entity();
            auto note = [weak](std::string what) {
                return [weak, what](const ClickEvent& e, Window&, App& app) {
                    weak.update(app, [&](Page& p, Context<Page>&) {
                        p.log.push_back(what + (e.keyboard ? " key" : ""));
                    });
                };
            };
            auto control
                = [&](const char* id) { return div().id(id).w(40).h(20).on_click(note(id)); };
            auto scope = div()
                             .id("scope")
                             .flex()
                             .flex_col()
                             .gap(10)
                             .p(10)
                             .tab_scope([](Style& st) { st.outline(2, rgb(0x00ff00)); })
                             .child(div()
                                        .id("modes")
                                        .choice()
                                        .flex()
                                        .flex_row()
                                        .gap(10)
                                        .child(control("a"))
                                        .child(control("b"))
                                        .child(control("c")))
                             // In a scroll container, which looks for the focus as it moves.
                             .child(div()
                                        .id("scroller")
                                        .flex()
                                        .flex_col()
                                        .h(60)
                                        .overflow_y_scroll()
                                        .p(4)
                                        .child(control("apply"))
                                        .child(div().id("label").h(20)));
            return into_element(
                div()
                    .flex()
                    .flex_col()
                    .gap(10)
                    .p(10)
                    .on_key_down([weak](const KeyDownEvent& e, Window&, App& app) {
                        weak.update(app, [&](Page& p, Context<Page>&) {
                            p.log.push_back("passed " + e.keystroke.key);
                        });
                    })
                    .child(div().id("before").w(40).h(20).track_focus(before))
                    .child(std::move(scope))
                    .child(div()
                               .id("after")
                               .w(40)
                               .h(20)
                               .tab_stop()
                               .focus([](Style& st) { st.outline(2, rgb(0x00ff00)); })
                               .on_click(note("after"))));
        }
    };
    auto win
        = t.open_window({ 300, 300 }, [&](Window&, App& app) { return app.new_entity(Page {}); });
    Window& w = win.window();
    w.focus(win.read([](const Page& p) { return p.before; }));
    t.run_until_parked();
    const char* const ids[] = { "a", "b", "c", "apply", "after" };
    // Which control shows the ring: green just outside its box, never inside it.
    auto ringed = [&] {
        QImage image = w.render_image();
        std::string found;
        for (const char* id : ids) {
            Bounds b = win.bounds_of(id);
            const int y = int(b.center().y);
            if (image.pixelColor(int(b.left()) - 1, y) == QColor(0, 255, 0)) {
                EXPECT_NE(image.pixelColor(int(b.center().x), y), QColor(0, 255, 0)) << id;
                found += found.empty() ? id : std::string(",") + id;
            }
        }
        return found;
    };
    auto log = [&] {
        auto l = win.read([](const Page& p) { return p.log; });
        win.update([](Page& p, Context<Page>&) { p.log.clear(); });
        return l;
    };
    std::vector<std::string> visited;
    for (int i = 0; i < 5; ++i) {
        w.focus_next();
        t.run_until_parked();
        visited.push_back(ringed());
    }
    EXPECT_EQ(visited, (std::vector<std::string> { "a", "b", "c", "apply", "after" }))
        << "every control, in drawing order, and on past the scope";

    const std::vector<std::pair<std::string, std::string>> arrows = {
        { "right", "c" }, { "down", "a" }, // round the choice
        { "left", "c" }, { "up", "b" }, { "shift-right", "b" }, // a modifier moves nothing
    };
    w.focus_prev();
    w.focus_prev();
    w.focus_prev();
    t.run_until_parked();
    ASSERT_EQ(ringed(), "b");
    for (const auto& [key, lands] : arrows) {
        SCOPED_TRACE(key);
        win.simulate_keystrokes(key);
        t.run_until_parked();
        EXPECT_EQ(ringed(), lands);
    }
    EXPECT_EQ(log(), (std::vector<std::string> { "passed right" })) << "only Shift+Right passed";
    win.simulate_keystrokes("space");
    w.focus_next();
    w.focus_next();
    t.run_until_parked();
    ASSERT_EQ(ringed(), "apply");
    win.simulate_keystrokes("down enter");
    t.run_until_parked();
    EXPECT_EQ(ringed(), "apply") << "outside a choice the arrows move nothing";
    EXPECT_EQ(log(), (std::vector<std::string> { "b key", "passed down", "apply key" }));
}

// A dialog (a focus trap) over a list: when it closes, the focus goes back to the list that had it
// as the dialog opened, whether the dialog parked the focus on the view, Tab took it into the
// dialog or it stayed on the list; a focus its answer moved to another element (drawn now or not
// yet) stays there, and with the list gone the focus is left alone.
TEST(FocusReturn, AClosedDialogGivesTheFocusBackToWhatHadItAsItOpened)
{
    struct Page {
        FocusHandle view = FocusHandle::create(), list = FocusHandle::create(),
                    field = FocusHandle::create(), undrawn = FocusHandle::create();
        bool dialog = false, list_shown = true;
        AnyElement render(Window&, Context<Page>&)
        {
            auto root = div().id("page").size_full().flex().flex_col().track_focus(view);
            if (list_shown)
                root.child(div().id("list").h(20).track_focus(list));
            root.child(div().id("field").h(20).track_focus(field));
            if (dialog)
                root.child(div().id("dialog").focus_trap().child(
                    div().id("yes").h(20).tab_stop().on_click([](auto&, auto&, auto&) {})));
            return into_element(std::move(root));
        }
    };
    enum class Opened { KeepsFocus, ParksOnView, TabbedInto };
    enum class Closed { LeavesFocus, FocusesView, FocusesField, FocusesUndrawn, HidesList };
    enum class Ends { OnList, OnField, OnUndrawn, Unchanged };
    struct Case {
        const char* name;
        Opened opened;
        Closed closed;
        Ends ends;
    };
    const Case cases[] = {
        { "stays on the list", Opened::KeepsFocus, Closed::LeavesFocus, Ends::OnList },
        { "from its button", Opened::TabbedInto, Closed::LeavesFocus, Ends::OnList },
        { "parked on the view", Opened::ParksOnView, Closed::FocusesView, Ends::OnList },
        { "tabbed in, then the view", Opened::TabbedInto, Closed::FocusesView, Ends::OnList },
        { "the answer's own field", Opened::TabbedInto, Closed::FocusesField, Ends::OnField },
        { "a field drawn later", Opened::TabbedInto, Closed::FocusesUndrawn, Ends::OnUndrawn },
        { "the list gone", Opened::TabbedInto, Closed::HidesList, Ends::Unchanged },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestApp t;
        auto win = t.open_window(
            { 300, 200 }, [&](Window&, App& app) { return app.new_entity(Page {}); });
        Window& w = win.window();
        const auto page = win.read([](const Page& p) { return p; });
        w.focus(page.list);
        t.run_until_parked();
        win.update([&](Page& p, Context<Page>& cx) {
            p.dialog = true;
            if (c.opened == Opened::ParksOnView)
                w.focus(p.view);
            cx.notify();
        });
        t.run_until_parked();
        if (c.opened == Opened::TabbedInto) {
            w.focus_next();
            t.run_until_parked();
            ASSERT_NE(w.focused_id(), page.list.id());
        }
        const FocusId before_close = w.focused_id();
        win.update([&](Page& p, Context<Page>& cx) {
            p.dialog = false;
            if (c.closed == Closed::FocusesView)
                w.focus(p.view);
            if (c.closed == Closed::FocusesField)
                w.focus(p.field);
            if (c.closed == Closed::FocusesUndrawn)
                w.focus(p.undrawn);
            if (c.closed == Closed::HidesList)
                p.list_shown = false;
            cx.notify();
        });
        t.run_until_parked();
        switch (c.ends) {
        case Ends::OnList:
            EXPECT_EQ(w.focused_id(), page.list.id());
            break;
        case Ends::OnField:
            EXPECT_EQ(w.focused_id(), page.field.id());
            break;
        case Ends::OnUndrawn:
            EXPECT_EQ(w.focused_id(), page.undrawn.id());
            break;
        case Ends::Unchanged:
            EXPECT_EQ(w.focused_id(), before_close);
            break;
        }
    }
}

// A dialog that had the focus keeps it while it shows: a focus that goes behind it (to the list
// under it, to the view, or nowhere) comes back to the control of the dialog that had it last,
// while a dialog that never had the focus leaves it where it is.
TEST(FocusReturn, AnOpenDialogTakesBackAFocusThatWentBehindIt)
{
    struct Page {
        FocusHandle view = FocusHandle::create(), list = FocusHandle::create();
        AnyElement render(Window&, Context<Page>&)
        {
            auto dialog = div().id("dialog").focus_trap();
            for (const char* id : { "yes", "no" })
                dialog.child(div().id(id).h(20).tab_stop().on_click([](auto&, auto&, auto&) {}));
            return into_element(div()
                                    .id("page")
                                    .size_full()
                                    .flex()
                                    .flex_col()
                                    .track_focus(view)
                                    .child(div().id("list").h(20).track_focus(list))
                                    .child(std::move(dialog)));
        }
    };
    enum class Away { ToList, ToView, Nowhere };
    for (Away away : { Away::ToList, Away::ToView, Away::Nowhere }) {
        SCOPED_TRACE(int(away));
        TestApp t;
        auto win = t.open_window(
            { 300, 200 }, [&](Window&, App& app) { return app.new_entity(Page {}); });
        Window& w = win.window();
        const auto page = win.read([](const Page& p) { return p; });
        w.focus(page.list);
        t.run_until_parked();
        auto send_away = [&] {
            if (away == Away::ToList)
                w.focus(page.list);
            else if (away == Away::ToView)
                w.focus(page.view);
            else
                w.blur();
            win.update([](Page&, Context<Page>& cx) { cx.notify(); });
            t.run_until_parked();
        };
        send_away();
        EXPECT_EQ(w.focused_id(),
            away == Away::Nowhere ? 0 : (away == Away::ToList ? page.list.id() : page.view.id()))
            << "the dialog never had the focus: it stays where it went";
        w.focus_next();
        w.focus_next();
        t.run_until_parked();
        const FocusId no = w.focused_id();
        ASSERT_NE(no, page.list.id());
        send_away();
        EXPECT_EQ(w.focused_id(), no) << "back to the dialog's control that had it last";
    }
}

// A dialog over a dialog: the inner one gives the focus back to the outer one's button, the
// outer one to the list, also when both close at once.
TEST(FocusReturn, NestedDialogsGiveTheFocusBackInTurn)
{
    TestApp t;
    struct Page {
        FocusHandle list = FocusHandle::create();
        bool dialog = false, inner = false;
        AnyElement render(Window&, Context<Page>&)
        {
            auto root = div().size_full().flex().flex_col().child(
                div().id("list").h(20).track_focus(list));
            if (dialog) {
                auto box = div().id("dialog").focus_trap().child(
                    div().id("yes").h(20).tab_stop().on_click([](auto&, auto&, auto&) {}));
                if (inner)
                    box.child(div().id("inner").focus_trap().child(
                        div().id("inner_ok").h(20).tab_stop().on_click([](auto&, auto&, auto&) {
                        })));
                root.child(std::move(box));
            }
            return into_element(std::move(root));
        }
    };
    auto win
        = t.open_window({ 300, 200 }, [&](Window&, App& app) { return app.new_entity(Page {}); });
    Window& w = win.window();
    const FocusId list = win.read([](const Page& p) { return p.list.id(); });
    auto set = [&](bool dialog, bool inner) {
        win.update([&](Page& p, Context<Page>& cx) {
            p.dialog = dialog;
            p.inner = inner;
            cx.notify();
        });
        t.run_until_parked();
    };
    for (bool together : { false, true }) {
        SCOPED_TRACE(together ? "closed together" : "closed in turn");
        w.focus(win.read([](const Page& p) { return p.list; }));
        t.run_until_parked();
        set(true, false);
        w.focus_next();
        t.run_until_parked();
        const FocusId yes = w.focused_id();
        ASSERT_NE(yes, list);
        // The inner dialog takes the focus as it opens.
        set(true, true);
        w.blur();
        w.focus_next();
        t.run_until_parked();
        ASSERT_NE(w.focused_id(), yes);
        ASSERT_NE(w.focused_id(), list);
        if (!together) {
            set(true, false);
            EXPECT_EQ(w.focused_id(), yes);
        }
        set(false, false);
        EXPECT_EQ(w.focused_id(), list);
    }
}

} // namespace
