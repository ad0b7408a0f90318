// A sample form in a real window under the test servers' X server, in the dark and the light
// theme: single-line inputs (placeholder, text, password), a soft-wrapped multi-line input
// with highlights, and a long multi-line input in a scrolling container with the overlay
// scrollbar. Keys typed through the X server reach the focused input. Screenshots of both
// themes are saved for inspection.

#include "testing/server_env.hpp"

#include "tarvo-ui/theme/window_theme.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui/qt_window.hpp"
#include "ui/tests/test_fonts.hpp"
#include "ui/text_system.hpp"
#include "ui/ui.hpp"
#include "widget-kit/kit/scrollbar.hpp"
#include "widget-kit/kit/text_input/actions.hpp"
#include "widget-kit/kit/text_input/highlight.hpp"
#include "widget-kit/kit/text_input/state.hpp"
#include "widget-kit/theme/bundled_fonts.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

using namespace std::chrono_literals;
using namespace widget_kit::kit;
using widget_kit::kit::text_input::TextInput;
using widget_kit::kit::text_input::TextInputOptions;

// Created by the first start_qt call and reused by later ones, because Qt allows one application
// object at a time.
std::unique_ptr<QGuiApplication> qt_application;

class QtTeardown : public testing::Environment {
public:
    void TearDown() override { qt_application.reset(); }
};
// The initialiser registers the environment before the tests run; GoogleTest then owns it and
// calls TearDown after the last test.
[[maybe_unused]] testing::Environment* const qt_teardown
    = testing::AddGlobalTestEnvironment(new QtTeardown);

// Does nothing once the application exists, so a second test keeps the display of the first.
void start_qt(const std::string& display)
{
    if (qt_application)
        return;
    // The platform plugin is loaded in the constructor below, so the environment has to be ready
    // by then.
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Static because the application refers to these for as long as it lives.
    static int argc = 1;
    static char name[] = "widget_kit_x11_tests";
    static char* argv[] = { name, nullptr };
    qt_application = std::make_unique<QGuiApplication>(argc, argv);
}

// Runs args.front() with the rest as its arguments, so the list must not be empty. Returns -1 if
// the program does not start or does not finish within 10 seconds, and leaves out untouched in
// that case.
int run(const QStringList& args, QString* out = nullptr)
{
    QProcess p;
    p.start(args.front(), args.mid(1));
    if (!p.waitForFinished(10000))
        return -1;
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return p.exitCode();
}

// The scroll container's position as the scrollbar reads and sets it.
struct HandleDriver : ScrollbarDriver {
    std::shared_ptr<ui::ScrollHandle> handle;
    // The horizontal axis reports no range, so the driver offers vertical scrolling alone.
    float max_offset(Axis a) override
    {
        return a == Axis::Vertical ? handle->max_offset().height : 0;
    }
    // The handle and the scrollbar use opposite signs: a handle offset of -600 is read as 600, and
    // set_axis_offset(600) writes -600 back. Both methods must flip the sign or the thumb and the
    // content would disagree.
    float raw_offset(Axis a) override { return a == Axis::Vertical ? -handle->offset().y : 0; }
    void set_axis_offset(Axis a, float o) override
    {
        if (a == Axis::Vertical)
            handle->set_offset({ handle->offset().x, -o });
    }
};

struct SampleForm {
    widget_kit::theme::AppTheme theme;
    // The order is fixed: host, user, password, notes, log. render() and shoot() pick the inputs
    // by index, so all five must be present before the first render.
    std::vector<ui::Entity<TextInput>> inputs;
    // One handle is shared by the scrolling container, the scrollbar's driver and the log input,
    // so all three work on the same position.
    std::shared_ptr<ui::ScrollHandle> log_scroll = ui::ScrollHandle::create();

    ui::AnyElement render(ui::Window&, ui::Context<SampleForm>&)
    {
        auto label = [&](const char* text) {
            return ui::div()
                .text_size(ui::px(12))
                .text_color(ui::to_hsla(theme.foreground.secondary))
                .child(text);
        };
        // A new driver is made on each render. It holds nothing but the shared handle, so the
        // scroll position survives the rebuild.
        auto driver = std::make_shared<HandleDriver>();
        driver->handle = log_scroll;
        Scrollbar bar;
        bar.id = "form_log_scrollbar";
        bar.driver = driver;
        bar.axis = Axis::Vertical;
        bar.always_visible = true;
        // The outer box has a fixed height and is the reference for the absolutely placed strip on
        // its right edge, which holds the scrollbar. The scroller's right padding equals the
        // strip's width, 16 pixels, so the bar does not cover the text. The strip is a sibling of
        // the scroller, so it stays put while the log moves.
        auto log = ui::div()
                       .id("form_log")
                       .relative()
                       .h(ui::px(150))
                       .border(1)
                       .rounded(6)
                       .border_color(ui::to_hsla(theme.stroke.control))
                       .child(ui::div()
                                  .id("form_log_scroller")
                                  .size_full()
                                  .overflow_y_scroll()
                                  .track_scroll(log_scroll)
                                  .pl(ui::px(8))
                                  .pr(ui::px(16))
                                  .child(ui::AnyView(inputs[4])))
                       .child(ui::div()
                                  .absolute()
                                  .top(ui::px(0))
                                  .right(ui::px(0))
                                  .bottom(ui::px(0))
                                  .w(ui::px(16))
                                  .child(bar.render(theme)));
        // The font families are looked up by name, so shoot() registers the fonts before a window
        // exists. The fallbacks supply glyphs that the main family lacks.
        return ui::into_element(ui::div()
                                    .size_full()
                                    .bg(ui::to_hsla(theme.surface.canvas))
                                    .text_color(ui::to_hsla(theme.foreground.primary))
                                    .font_family("IBM Plex Sans")
                                    .font_fallbacks({ ui_test::cjk_family, ui_test::emoji_family })
                                    .p(ui::px(24))
                                    .flex()
                                    .flex_col()
                                    .gap(ui::px(6))
                                    .child(label("Host"))
                                    .child(ui::AnyView(inputs[0]))
                                    .child(label("User"))
                                    .child(ui::AnyView(inputs[1]))
                                    .child(label("Password"))
                                    .child(ui::AnyView(inputs[2]))
                                    .child(label("Notes"))
                                    .child(ui::AnyView(inputs[3]))
                                    .child(label("Log"))
                                    .child(std::move(log)));
    }
};

std::string log_text()
{
    std::string s;
    for (int i = 1; i <= 200; ++i)
        s += "[" + std::to_string(i) + "] connected to db-" + std::to_string(i % 7)
            + ".internal:5432 in " + std::to_string(3 * i % 97) + " ms\n";
    return s;
}

// Builds the form in one theme, drives it through the X server and saves a screenshot. It returns
// void because the ASSERT macros leave the function with a plain return. An early exit destroys
// the window before the app, as locals go in reverse order.
void shoot(const std::string& display, bool dark)
{
    start_qt(display);
    // Each call has its own dispatcher and app, so nothing but the Qt application is carried from
    // one theme to the next.
    auto dispatcher = std::make_shared<ui::QtDispatcher>(1);
    ui::App app(dispatcher);
    ui_test::register_test_fonts(app.text_system());
    widget_kit::bundled_fonts::register_bundled_fonts(app.text_system());
    app.bind_keys(text_input::default_key_bindings());
    auto theme = tarvo_ui::theme::bundle(dark,
        dark ? tarvo_ui::theme::SystemAppearance::Dark : tarvo_ui::theme::SystemAppearance::Light);
    // Creates an input inside its entity's construction callback: options first, then the theme,
    // then the caller's setup. The setup therefore works on a themed input that no view has drawn
    // yet.
    auto make = [&](ui::Context<SampleForm>& cx, TextInputOptions o, auto setup) {
        return cx.new_entity<TextInput>([&](ui::Context<TextInput>& icx) {
            auto t = TextInput::from_options(o, icx);
            t.set_theme(theme, icx);
            setup(t, icx);
            return t;
        });
    };
    auto form = app.update([&](ui::App& a) {
        return a.new_entity<SampleForm>([&](ui::Context<SampleForm>& cx) {
            SampleForm f { theme, {}, ui::ScrollHandle::create() };
            TextInputOptions host;
            host.placeholder = "hostname or IP address";
            f.inputs.push_back(make(cx, host, [](TextInput&, auto&) {}));
            f.inputs.push_back(make(cx, TextInputOptions {}, [](TextInput& t, auto& c) {
                t.set_text("deploy \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", c);
            }));
            f.inputs.push_back(make(cx, TextInputOptions {}, [](TextInput& t, auto& c) {
                // Masking comes before the text, so the input never holds the password unmasked.
                t.set_masked(true, c);
                t.set_text("hunter2-secret", c);
            }));
            TextInputOptions notes;
            notes.multiline = notes.soft_wrap = true;
            notes.rows = 3;
            f.inputs.push_back(make(cx, notes, [&](TextInput& t, auto& c) {
                // Kept in a variable because the highlight ranges below are byte offsets into
                // exactly this string. Text given to the input and text searched must stay the
                // same.
                std::string sql = "SELECT name, created_at FROM hosts WHERE region = 'eu-west' AND "
                                  "enabled = true ORDER BY "
                                  "created_at DESC LIMIT 50; -- caf\x65\xCC\x81 notes wrap across "
                                  "rows of the field";
                t.set_text(sql, c);
                HighlightStyle kw, str, cmt;
                kw.color = ui::to_hsla(theme.syntax.keyword);
                kw.font_weight = 600;
                str.color = ui::to_hsla(theme.syntax.string);
                cmt.color = ui::to_hsla(theme.syntax.comment);
                cmt.italic = true;
                std::vector<Highlight> spans;
                // Ranges are half open: "SELECT" covers 0 to 6 and "FROM" 24 to 28. find() returns
                // the first match, so each word must occur in the text, and its first occurrence
                // must be the keyword.
                for (const char* word :
                    { "SELECT", "FROM", "WHERE", "AND", "ORDER BY", "DESC", "LIMIT" }) {
                    std::size_t at = sql.find(word);
                    spans.push_back({ { at, at + std::strlen(word) }, kw });
                }
                // The search for the closing quote starts one past the opening one, and the final
                // + 1 includes it. With quotes at 50 and 58 the range is 50 to 59.
                std::size_t q = sql.find('\'');
                spans.push_back({ { q, sql.find('\'', q + 1) + 1 }, str });
                // The comment runs to the end of the text. size() counts bytes, as find() does, so
                // the multi-byte characters in it do not shift the end.
                spans.push_back({ { sql.find("--"), sql.size() }, cmt });
                text_input::set_static_highlights(t.highlight_state, std::move(spans));
            }));
            TextInputOptions logo;
            logo.multiline = true;
            logo.rows = 6;
            logo.bare = true;
            f.inputs.push_back(make(cx, logo, [&](TextInput& t, auto& c) {
                // Ties the input to the handle of the container around it, the same one that
                // render() gives to the scroller and the scrollbar.
                t.scroll_container = f.log_scroll;
                t.set_text(log_text(), c);
            }));
            return f;
        });
    });
    ui::WindowOptions wo;
    // The title differs per theme and is later matched in full, so the search cannot pick up the
    // other theme's window.
    wo.title = dark ? "text-input-form-dark" : "text-input-form-light";
    wo.size = { 560, 560 };
    wo.position = ui::Point { 30, 30 };
    auto win = std::make_unique<ui::QtWindow>(app, wo);
    win->set_root(form);

    // Handles Qt events until the condition holds or the time runs out, and returns its last
    // result. Without these slices the window would neither paint nor receive the input sent by
    // the external tools.
    auto pump_until = [&](auto done, std::chrono::milliseconds bound = 10000ms) {
        auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (done())
                return true;
            QThread::msleep(5);
        }
        return done();
    };
    // A drawn frame is required as well as exposure, because the element bounds used below come
    // from a rendered frame.
    ASSERT_TRUE(pump_until([&] { return win->isExposed() && win->window().frame_number() > 0; }));
    QString id;
    // The search exits with an error while the window is not yet known to the X server, so both
    // the exit code and the output are tested and the search is repeated.
    ASSERT_TRUE(pump_until([&] {
        return run({ "xdotool", "search", "--onlyvisible", "--name",
                       "^" + QString::fromStdString(wo.title) + "$" },
                   &id)
            == 0
            && !id.isEmpty();
    }));
    id = id.split('\n').front();
    // Keys sent by the tool go to the window with the X focus, so the focus is set and confirmed
    // before anything is typed.
    ASSERT_EQ(run({ "xdotool", "windowfocus", "--sync", id }), 0);
    ASSERT_TRUE(pump_until([&] { return win->isActive(); }));

    // Click into the first input and type through the X server.
    auto host = form.read(app).inputs[0];
    // The field's bounds are found by an element id that includes the entity's id, which tells the
    // five inputs apart.
    auto field
        = win->window().bounds_of(ui::ElementId("text_input_field", host.id(), "").to_string());
    ASSERT_TRUE(field);
    // The bounds are relative to the window, as are the coordinates given with --window. The click
    // lands 20 pixels in from the left and halfway down: an origin x of 24 gives 44.
    ASSERT_EQ(
        run({ "xdotool", "mousemove", "--window", id, QString::number(int(field->origin.x + 20)),
            QString::number(int(field->origin.y + field->size.height / 2)), "click", "1" }),
        0);
    // Typing before the input has the focus would lose the first characters.
    ASSERT_TRUE(pump_until([&] { return win->window().is_focused(host.read(app).focus_handle); }));
    // This call blocks, so the key events queue up and are handled by the wait that follows. The
    // comparison is exact, so a lost or repeated key fails the test.
    ASSERT_EQ(run({ "xdotool", "type", "--delay", "15", "db-1.example.net" }), 0);
    EXPECT_TRUE(pump_until([&] { return *host.read(app).text() == "db-1.example.net"; }))
        << "typed: " << *host.read(app).text();
    // Select a word in the notes with a double click, so the selection colour shows.
    auto notes = form.read(app).inputs[3];
    auto notes_field
        = win->window().bounds_of(ui::ElementId("text_input_field", notes.id(), "").to_string());
    ASSERT_TRUE(notes_field);
    // The two clicks are 60 ms apart, well within Qt's default double-click interval. Neither this
    // call nor the wait after it is checked, as the selection matters for the picture alone.
    run({ "xdotool", "mousemove", "--window", id, QString::number(int(notes_field->origin.x + 30)),
        QString::number(int(notes_field->origin.y + 18)), "click", "--repeat", "2", "--delay", "60",
        "1" });
    pump_until(
        [&] { return notes.read(app).selected_range.start != notes.read(app).selected_range.end; },
        2000ms);
    // Scroll the log a little so the scrollbar's thumb moves off the top.
    form.read(app).log_scroll->set_offset({ 0, 600 });
    // The handle was changed from outside the view, so the form is notified to render again.
    form.update(app, [](SampleForm&, ui::Context<SampleForm>& cx) { cx.notify(); });
    // Leaves time for the new frame to reach the screen before it is captured.
    pump_until([] { return false; }, 400ms);

    // A missing row count is taken as 1, so an input that was never laid out fails the check too.
    EXPECT_TRUE(notes.read(app).wrap_state.total_rows.value_or(1) > 1) << "the notes do not wrap";
    // Each theme has its own file name, so one run does not overwrite the other's picture.
    std::filesystem::path shot = std::filesystem::path(TARVO_UI_TEST_OUTPUT_DIR)
        / (dark ? "text_input_form_dark.png" : "text_input_form_light.png");
    std::filesystem::create_directories(shot.parent_path());
    // The window is captured from the X server by its id, so the picture shows what was really
    // displayed. The display is passed explicitly to match the one the test was given.
    ASSERT_EQ(run({ "/usr/bin/import", "-display", QString::fromStdString(display), "-window", id,
                  QString::fromStdString(shot.string()) }),
        0);
    // Loading the file again shows that it is a readable image, which the exit code alone would
    // not. The width limit of 500 leaves some slack below the 560 requested.
    QImage image(QString::fromStdString(shot.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 500);
    EXPECT_TRUE(win->request_close());
    // The window is destroyed while the app and the form it refers to still exist.
    win.reset();
}

TEST(TextInputFormWindow, DarkThemeScreenshot)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    shoot(display, true);
}

// When both tests run in one process, this one reuses the Qt application of the other but builds a
// new app, form and window.
TEST(TextInputFormWindow, LightThemeScreenshot)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    shoot(display, false);
}

} // namespace
