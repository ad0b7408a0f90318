// A local shell on a pseudo-terminal shown in a real window under the test servers' X server:
// keys typed through the X server reach the shell, its output reaches the grid and the screen,
// a full-screen program draws, and the shell exits cleanly. A screenshot is saved for inspection.

#include "terminal/core/emulator.hpp"
#include "terminal/core/transport.hpp"
#include "terminal/view/viewport_view.hpp"
#include "testing/server_env.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui/qt_window.hpp"
#include "ui/tests/test_fonts.hpp"
#include "ui/ui.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace terminal::view {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<QGuiApplication> qt_application;

class QtTeardown : public testing::Environment {
public:
    void TearDown() override { qt_application.reset(); }
};
[[maybe_unused]] testing::Environment* const qt_teardown =
    testing::AddGlobalTestEnvironment(new QtTeardown);

void start_qt(const std::string& display)
{
    if (qt_application)
        return;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "terminal_view_x11_tests";
    static char* argv[] = {name, nullptr};
    qt_application = std::make_unique<QGuiApplication>(argc, argv);
}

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

/// The visible screen's rows, trailing blanks cut.
std::vector<std::string> screen_rows(const core::TerminalHandle& handle)
{
    auto term = handle->lock();
    std::vector<std::string> rows;
    for (int32_t l = 0; l < int32_t(term->screen_lines()); ++l) {
        std::string row;
        for (const auto& c : term->grid().row(l))
            row += c.c < 0x80 ? char(c.c) : '?';
        while (!row.empty() && row.back() == ' ')
            row.pop_back();
        rows.push_back(row);
    }
    return rows;
}

TabThemeColors dark_theme()
{
    TabThemeColors t;
    t.dark = true;
    t.text = {0.85f, 0.85f, 0.85f, 1};
    t.surface = {0.08f, 0.09f, 0.11f, 1};
    t.accent = {0.2f, 0.45f, 0.95f, 1};
    return t;
}

TEST(LocalShellWindow, TypesRunsAFullScreenProgramAndExits)
{
    TORVANE_SERVER_ENV(display, "TEST_DISPLAY");
    start_qt(display);
    auto dispatcher = std::make_shared<ui::QtDispatcher>(1);
    ui::App app(dispatcher);
    ui_test::register_test_fonts(app.text_system());

    core::SpawnOptions options;
    options.cwd = "/tmp";
    options.program = "/bin/bash";
    options.args = {"--noprofile", "--norc", "-i"};
    options.term_program = "Torvane";
    options.term_program_version = "1.0";
    options.env = {{"PS1", "$ "}, {"HOME", "/tmp"}};
    auto spawned = core::spawn_local_terminal(options);
    ASSERT_TRUE(spawned.has_value()) << spawned.error();
    core::SpawnedTerminal shell = std::move(*spawned);

    auto view = app.new_entity<TerminalViewportView>([&](ui::Context<TerminalViewportView>&) {
        TerminalViewportView v(dark_theme(), shell.term, shell.transport, {});
        v.font_family = ui_test::mono_family;
        return v;
    });
    ui::WindowOptions wo;
    wo.title = "terminal-x11-shell";
    wo.size = {800, 480};
    wo.position = ui::Point{40, 40};
    auto win = std::make_unique<ui::QtWindow>(app, wo);
    win->set_root(view);

    // The event pump: answers the emulator's queries and repaints the view on every event,
    // the way a tab does on its UI thread.
    bool exited = false;
    auto pump = [&] {
        while (auto e = shell.events.try_recv()) {
            if (auto* w = std::get_if<core::WriteBack>(&*e))
                shell.transport->write(w->text);
            if (std::holds_alternative<core::Exited>(*e))
                exited = true;
            view.update(app, [](TerminalViewportView&, ui::Context<TerminalViewportView>& cx) {
                cx.notify();
            });
        }
    };
    auto pump_until = [&](auto done, std::chrono::milliseconds bound = 10000ms) {
        auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            pump();
            if (done())
                return true;
            QThread::msleep(5);
        }
        return done();
    };
    auto screen_has = [&](auto pred) {
        return [&, pred] {
            for (const auto& r : screen_rows(shell.term))
                if (pred(r))
                    return true;
            return false;
        };
    };
    auto dump = [&] {
        std::string s;
        for (const auto& r : screen_rows(shell.term))
            s += r + "\n";
        return s;
    };

    ASSERT_TRUE(pump_until([&] { return win->isExposed() && win->window().frame_number() > 0; }));
    ASSERT_TRUE(pump_until(screen_has([](const std::string& r) { return r.starts_with("$"); })))
        << "no prompt:\n" << dump();

    QString id;
    ASSERT_TRUE(pump_until([&] {
        return run({"xdotool", "search", "--onlyvisible", "--name", "^terminal-x11-shell$"}, &id) == 0 &&
               !id.isEmpty();
    })) << "the window is not visible on the X server";
    id = id.split('\n').front();
    ASSERT_EQ(run({"xdotool", "windowfocus", "--sync", id}), 0);
    ASSERT_TRUE(pump_until([&] { return win->isActive(); }));
    // A click gives the view the keyboard focus.
    ASSERT_EQ(run({"xdotool", "mousemove", "--window", id, "100", "100", "click", "1"}), 0);
    pump_until([] { return false; }, 200ms);

    // Keys go to the focused window: take the focus back before each line, since other
    // windows on the same display may have taken it meanwhile.
    auto type_line = [&](const QString& text) {
        return run({"xdotool", "windowfocus", "--sync", id}) == 0 && pump_until([&] { return win->isActive(); }) &&
               run({"xdotool", "type", "--delay", "20", text}) == 0 && run({"xdotool", "key", "Return"}) == 0;
    };

    // The terminal took the window's size.
    const TerminalMetrics m = view.read(app).layout_cache->grid;
    EXPECT_EQ(shell.term->lock()->columns(), size_t(std::floor((800 - SCROLLBAR_WIDTH) / m.cell_width)));

    ASSERT_TRUE(type_line("printf 'hello\\n'"));
    ASSERT_TRUE(pump_until(screen_has([](const std::string& r) { return r == "hello"; })))
        << "no output line:\n" << dump();

    ASSERT_TRUE(type_line("vim -u NONE -i NONE -N"));
    auto vim_drawn = [&] {
        auto rows = screen_rows(shell.term);
        return rows.size() > 3 && rows[1] == "~" && rows[rows.size() - 2] == "~";
    };
    ASSERT_TRUE(pump_until(vim_drawn)) << "vim did not draw:\n" << dump();
    EXPECT_TRUE(core::TerminalModes::from_mode(shell.term->lock()->mode()).alt_screen);
    pump_until([&] { return !win->window().needs_redraw(); }, 1000ms);
    pump_until([] { return false; }, 300ms);

    std::filesystem::path shot =
        std::filesystem::path(TERMINAL_VIEW_TEST_OUTPUT_DIR) / "x11_vim.png";
    std::filesystem::create_directories(shot.parent_path());
    ASSERT_EQ(run({"/usr/bin/import", "-display", QString::fromStdString(display), "-window", "root",
                   QString::fromStdString(shot.string())}),
              0);
    QImage image(QString::fromStdString(shot.string()));
    ASSERT_FALSE(image.isNull());
    const QPoint origin = win->mapToGlobal(QPoint(0, 0));
    const auto palette = view.read(app).palette();
    auto near = [](QColor c, ui::Rgba want) {
        return std::abs(c.redF() - want.r) < 0.03 && std::abs(c.greenF() - want.g) < 0.03 &&
               std::abs(c.blueF() - want.b) < 0.03;
    };
    // An empty cell on a tilde row shows the palette background.
    const float row1 = 1.f * m.line_height;
    EXPECT_TRUE(near(image.pixelColor(origin.x() + int(40 * m.cell_width), origin.y() + int(row1 + 2)),
                     palette.background()));
    // The tilde glyph in column 0 of row 1 has ink that is not the background.
    bool ink = false;
    for (int y = int(row1); y < int(row1 + m.line_height); ++y)
        for (int x = 0; x < int(m.cell_width); ++x)
            ink |= !near(image.pixelColor(origin.x() + x, origin.y() + y), palette.background());
    EXPECT_TRUE(ink) << "no tilde drawn in the screenshot";

    // Quit vim, back on the main screen, then end the shell.
    ASSERT_TRUE(type_line(":q!"));
    ASSERT_TRUE(pump_until([&] { return !core::TerminalModes::from_mode(shell.term->lock()->mode()).alt_screen; }))
        << dump();
    ASSERT_TRUE(pump_until(screen_has([](const std::string& r) { return r == "hello"; }))) << dump();
    ASSERT_TRUE(type_line("exit"));
    EXPECT_TRUE(pump_until([&] { return exited; })) << "the shell did not exit";

    EXPECT_TRUE(win->request_close());
    win.reset();
    shell.transport->shutdown();
}

} // namespace
} // namespace terminal::view
