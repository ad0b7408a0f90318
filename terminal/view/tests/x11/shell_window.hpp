#pragma once

// A local shell in a terminal view in a real window on the test servers' X server, put
// together the way a terminal tab does it: the terminal's background fill behind the view,
// the event pump repainting on output, the desktop services for clipboard and links. The
// helpers drive it through xdotool and read the screen back through the X server.

#include "terminal/core/emulator.hpp"
#include "terminal/core/transport.hpp"
#include "terminal/view/background_fill.hpp"
#include "terminal/view/desktop_services.hpp"
#include "terminal/view/event_pump.hpp"
#include "terminal/view/viewport_view.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui/qt_window.hpp"
#include "ui/tests/test_fonts.hpp"
#include "ui/ui.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace terminal::view::x11 {

using namespace std::chrono_literals;

inline std::unique_ptr<QGuiApplication>& qt_application()
{
    static std::unique_ptr<QGuiApplication> app;
    return app;
}

class QtTeardown : public testing::Environment {
public:
    void TearDown() override { qt_application().reset(); }
};

inline void start_qt(const std::string& display)
{
    if (qt_application())
        return;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "terminal_view_x11_tests";
    static char* argv[] = { name, nullptr };
    qt_application() = std::make_unique<QGuiApplication>(argc, argv);
    testing::AddGlobalTestEnvironment(new QtTeardown);
}

/// Runs a program to its end (at most 10 s); its exit code, -1 when it did not end.
inline int run(const QStringList& args, QString* out = nullptr)
{
    QProcess p;
    p.start(args.front(), args.mid(1));
    if (!p.waitForFinished(10000))
        return -1;
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return p.exitCode();
}

inline std::filesystem::path output_dir()
{
    std::filesystem::path dir(TERMINAL_VIEW_TEST_OUTPUT_DIR);
    std::filesystem::create_directories(dir);
    return dir;
}

/// What a tab puts around its view: the terminal's background under the whole area.
struct TerminalPane {
    ui::Entity<TerminalViewportView> view;
    ui::Hsla background;

    ui::AnyElement render(ui::Window&, ui::Context<TerminalPane>&)
    {
        return ui::into_element(
            ui::div()
                .relative()
                .size_full()
                .child(ui::div().absolute().top(0).left(0).right(0).bottom(0).child(
                    hole_aware_fill(background, 0)))
                .child(ui::AnyView(view)));
    }
};

inline widget_kit::theme::AppTheme dark_theme()
{
    return *widget_kit::theme::AppTheme::from_key("mirelock_dark");
}

class ShellWindow {
public:
    explicit ShellWindow(const std::string& display)
        : display_(display)
    {
        start_qt(display);
        ui_test::register_test_fonts(app.text_system());
    }
    ~ShellWindow() { close(); }

    /// Starts bash in a view in a window of `size` logical pixels titled `title`.
    ::testing::AssertionResult open(const std::string& title, ui::Size size,
        ViewportServices services = desktop_viewport_services(),
        std::vector<std::pair<std::string, std::string>> env = {})
    {
        title_ = title;
        core::SpawnOptions options;
        options.cwd = "/tmp";
        options.program = "/bin/bash";
        options.args = { "--noprofile", "--norc", "-i" };
        options.term_program = "Torvane";
        options.term_program_version = "1.0";
        options.env = { { "PS1", "$ " }, { "HOME", "/tmp" }, { "LANG", "C.UTF-8" },
            { "LC_ALL", "C.UTF-8" } };
        options.env.insert(options.env.end(), env.begin(), env.end());
        auto spawned = core::spawn_local_terminal(options);
        if (!spawned)
            return ::testing::AssertionFailure() << spawned.error();
        term = spawned->term;
        transport = spawned->transport;

        view.emplace(app.new_entity<TerminalViewportView>([&](ui::Context<TerminalViewportView>&) {
            return TerminalViewportView(dark_theme(), term, transport, std::move(services));
        }));
        pump = std::make_unique<TerminalEventPump>(
            app, view->downgrade(), std::move(spawned->events), transport);
        const ui::Hsla fill = ui::to_hsla(view->read(app).palette().background());
        auto pane = app.new_entity<TerminalPane>([&](ui::Context<TerminalPane>&) {
            return TerminalPane { *view, fill };
        });
        ui::WindowOptions wo;
        wo.title = title;
        wo.size = size;
        wo.position = ui::Point { 0, 0 };
        win = std::make_unique<ui::QtWindow>(app, wo);
        win->set_root(pane);

        if (!pump_until([&] { return win->isExposed() && win->window().frame_number() > 0; }))
            return ::testing::AssertionFailure() << "the window never painted";
        if (!pump_until(screen_has([](const std::string& r) { return r.starts_with("$"); })))
            return ::testing::AssertionFailure() << "no prompt:\n" << dump();
        QString id;
        if (!pump_until([&] {
                return run({ "xdotool", "search", "--onlyvisible", "--name",
                               "^" + QString::fromStdString(title) + "$" },
                           &id)
                    == 0
                    && !id.isEmpty();
            }))
            return ::testing::AssertionFailure() << "the window is not visible on the X server";
        xid = id.split('\n').front();
        if (!focus())
            return ::testing::AssertionFailure() << "the window did not take the focus";
        // A click gives the view the keyboard focus.
        run({ "xdotool", "mousemove", "--window", xid, "100", "100", "click", "1" });
        settle(200ms);
        return ::testing::AssertionSuccess();
    }

    void close()
    {
        if (win) {
            win->request_close();
            win.reset();
        }
        pump.reset();
        if (transport)
            transport->shutdown();
        transport.reset();
    }

    /// Runs the Qt event loop (and so the pump) until `done` or the bound.
    template <class F> bool pump_until(F done, std::chrono::milliseconds bound = 10000ms)
    {
        auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (done())
                return true;
            QThread::msleep(5);
        }
        return done();
    }
    void settle(std::chrono::milliseconds d)
    {
        pump_until([] { return false; }, d);
    }
    /// Until the window has drawn everything, then a little longer for the X server.
    void settle_drawn()
    {
        pump_until([&] { return !win->window().needs_redraw(); }, 2000ms);
        settle(300ms);
    }

    /// The visible screen's rows as UTF-8, trailing blanks cut, wide-character spacers skipped.
    std::vector<std::string> screen_rows() const
    {
        auto t = term->lock();
        std::vector<std::string> rows;
        for (int32_t l = 0; l < int32_t(t->screen_lines()); ++l) {
            std::u32string row;
            for (const auto& c : t->grid().row(l))
                if (!(c.flags & core::Flags::WIDE_CHAR_SPACER))
                    row += c.c ? c.c : U' ';
            while (!row.empty() && row.back() == U' ')
                row.pop_back();
            rows.push_back(QString::fromStdU32String(row).toStdString());
        }
        return rows;
    }
    std::function<bool()> screen_has(std::function<bool(const std::string&)> pred)
    {
        return [this, pred] {
            for (const auto& r : screen_rows())
                if (pred(r))
                    return true;
            return false;
        };
    }
    bool wait_for_row(const std::string& text, std::chrono::milliseconds bound = 10000ms)
    {
        return pump_until(
            screen_has([text](const std::string& r) { return r.find(text) != std::string::npos; }),
            bound);
    }
    std::string dump() const
    {
        std::string s;
        for (const auto& r : screen_rows())
            s += r + "\n";
        return s;
    }

    // Keys go to the focused window: the focus is taken back before each step, since other
    // windows on the same display may have taken it meanwhile.
    bool focus()
    {
        return run({ "xdotool", "windowfocus", "--sync", xid }) == 0
            && pump_until([&] { return win->isActive(); });
    }
    bool type(const QString& text)
    {
        return focus() && run({ "xdotool", "type", "--delay", "15", text }) == 0;
    }
    /// Space-separated key chords ("ctrl+b percent").
    bool key(const QString& keys)
    {
        return focus()
            && run(QStringList { "xdotool", "key", "--delay", "30" }
                   + keys.split(' ', Qt::SkipEmptyParts))
            == 0;
    }
    bool type_line(const QString& text) { return type(text) && key("Return"); }

    /// Pointer actions in window coordinates (logical pixels).
    bool xdo(QStringList args)
    {
        args.prepend("xdotool");
        return run(args) == 0;
    }

    /// The window's area of a screenshot of the X server's root window, saved as `name`.png.
    QImage screenshot(const std::string& name)
    {
        const auto path = output_dir() / (name + ".png");
        const QPoint origin = win->mapToGlobal(QPoint(0, 0));
        QString full = QString::fromStdString((output_dir() / (name + "-root.png")).string());
        if (run({ "/usr/bin/import", "-display", QString::fromStdString(display_), "-window",
                "root", full })
            != 0)
            return {};
        QImage root(full);
        std::filesystem::remove(full.toStdString());
        if (root.isNull())
            return {};
        QImage image = root.copy(QRect(origin, QSize(win->width(), win->height())));
        image.save(QString::fromStdString(path.string()));
        return image;
    }

    TerminalMetrics metrics() const { return *view->read(app).viewport.metrics; }
    TerminalAnsiPalette palette() const { return view->read(app).palette(); }
    /// The window-relative centre of a cell.
    QPoint cell_center(size_t column, size_t row) const
    {
        const auto m = metrics();
        return QPoint(
            int((float(column) + 0.5f) * m.cell_width), int((float(row) + 0.5f) * m.line_height));
    }

    std::shared_ptr<ui::QtDispatcher> dispatcher = std::make_shared<ui::QtDispatcher>(1);
    ui::App app { dispatcher };
    core::TerminalHandle term;
    std::shared_ptr<core::TerminalTransport> transport;
    std::optional<ui::Entity<TerminalViewportView>> view;
    std::unique_ptr<TerminalEventPump> pump;
    std::unique_ptr<ui::QtWindow> win;
    QString xid;

private:
    std::string display_;
    std::string title_;
};

/// True when `c` is within 3 % of `want` on each channel.
inline bool near(QColor c, ui::Rgba want, double tolerance = 0.03)
{
    return std::abs(c.redF() - want.r) < tolerance && std::abs(c.greenF() - want.g) < tolerance
        && std::abs(c.blueF() - want.b) < tolerance;
}

/// The share of pixels in `rect` that differ from `background`.
inline double ink_share(const QImage& image, QRect rect, ui::Rgba background)
{
    rect = rect.intersected(image.rect());
    if (rect.isEmpty())
        return 0;
    size_t ink = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ink += !near(image.pixelColor(x, y), background);
    return double(ink) / double(rect.width() * rect.height());
}

} // namespace terminal::view::x11
