// A terminal view in a real window running one shell command, the way a local tab shows it,
// for the end-to-end benchmark. The window is sized to a grid of the given columns and rows
// once the font metrics are known. Each frame's time (building the frame, painting it and
// handing it to the X server) is written to the frame log when the shell ends. With
// --full-repaint every frame repaints the whole window instead of what changed, its glyphs
// drawn through QPainter instead of blended from the glyph cache.
//   terminal_view_window [--columns N] [--rows N] [--frames FILE] [--full-repaint] -- COMMAND

#include "terminal/core/emulator.hpp"
#include "terminal/view/background_fill.hpp"
#include "terminal/view/event_pump.hpp"
#include "terminal/view/viewport_view.hpp"
#include "ui/grid_glyphs.hpp"
#include "ui/qt_dispatcher.hpp"
#include "ui/qt_window.hpp"
#include "ui/ui.hpp"
#include "widget-kit/theme/app_theme.hpp"
#include "widget-kit/theme/bundled_fonts.hpp"

#include <QGuiApplication>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace terminal;
using Clock = std::chrono::steady_clock;

/// Times every update of one window: Qt turns it into the paint event and the flush.
class TimedApplication : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (event->type() != QEvent::UpdateRequest || receiver != watched)
            return QGuiApplication::notify(receiver, event);
        // The frame is built here (the paint event would build it first thing), so its two
        // halves are timed apart: building, then rasterising and handing it to the X server.
        const auto start = Clock::now();
        if (window && window->window().needs_redraw())
            window->window().draw();
        const auto built = Clock::now();
        const bool r = QGuiApplication::notify(receiver, event);
        const auto end = Clock::now();
        frames.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        builds.push_back(std::chrono::duration<double, std::micro>(built - start).count());
        return r;
    }
    QObject* watched = nullptr;
    ui::QtWindow* window = nullptr;
    std::vector<double> frames, builds;
};

struct Pane {
    ui::Entity<view::TerminalViewportView> terminal;
    ui::Hsla background;
    ui::AnyElement render(ui::Window&, ui::Context<Pane>&)
    {
        return ui::into_element(
            ui::div()
                .relative()
                .size_full()
                .child(ui::div().absolute().top(0).left(0).right(0).bottom(0).child(
                    view::hole_aware_fill(background, 0)))
                .child(ui::AnyView(terminal)));
    }
};

} // namespace

int main(int argc, char** argv)
{
    int columns = 200, rows = 60;
    std::string frames_path, command;
    bool full_repaint = false;
    for (int i = 1; i < argc; ++i) {
        auto next = [&] { return i + 1 < argc ? argv[++i] : ""; };
        if (!std::strcmp(argv[i], "--columns"))
            columns = std::atoi(next());
        else if (!std::strcmp(argv[i], "--rows"))
            rows = std::atoi(next());
        else if (!std::strcmp(argv[i], "--frames"))
            frames_path = next();
        else if (!std::strcmp(argv[i], "--full-repaint"))
            full_repaint = true;
        else if (!std::strcmp(argv[i], "--")) {
            for (++i; i < argc; ++i)
                command += std::string(command.empty() ? "" : " ") + argv[i];
        }
    }
    if (command.empty()) {
        std::fprintf(stderr,
            "usage: %s [--columns N] [--rows N] [--frames FILE] [--full-repaint] -- COMMAND\n",
            argv[0]);
        return 2;
    }

    int qt_argc = 1;
    TimedApplication qapp(qt_argc, argv);
    auto dispatcher = std::make_shared<ui::QtDispatcher>(1);
    ui::App app(dispatcher);
    widget_kit::bundled_fonts::register_bundled_fonts(app.text_system());
    const auto theme = *widget_kit::theme::AppTheme::from_key("mirelock_dark");

    core::SpawnOptions options;
    options.cwd = "/tmp";
    options.program = "/bin/sh";
    options.args = { "-c", command };
    options.term_program = "Torvane";
    options.term_program_version = "1.1.1";
    auto spawned = core::spawn_local_terminal(options);
    if (!spawned) {
        std::fprintf(stderr, "the terminal did not start: %s\n", spawned.error().c_str());
        return 1;
    }
    auto terminal
        = app.new_entity<view::TerminalViewportView>([&](ui::Context<view::TerminalViewportView>&) {
              return view::TerminalViewportView(theme, spawned->term, spawned->transport, {});
          });
    const ui::Hsla fill = ui::to_hsla(terminal.read(app).palette().background());
    auto pane = app.new_entity<Pane>([&](ui::Context<Pane>&) { return Pane { terminal, fill }; });
    view::TerminalEventPump pump(app, terminal.downgrade(), std::move(spawned->events),
        spawned->transport,
        { {}, {}, [] { QTimer::singleShot(0, [] { QCoreApplication::quit(); }); } });

    ui::WindowOptions wo;
    wo.title = "terminal-view-bench";
    wo.size = { 800, 600 };
    wo.position = ui::Point { 0, 0 };
    ui::QtWindow window(app, wo);
    // The old path: the whole window repainted, every glyph drawn through QPainter.
    if (full_repaint) {
        window.set_repaint_mode(ui::RepaintMode::Full);
        ui::set_grid_glyph_path(ui::GridGlyphPath::Painter);
    }
    qapp.watched = &window;
    qapp.window = &window;
    window.set_root(pane);
    // Once the metrics are known, size the window to the grid (plus the scrollbar strip).
    bool sized = false;
    QTimer sizer;
    QObject::connect(&sizer, &QTimer::timeout, [&] {
        const auto& m = terminal.read(app).viewport.metrics;
        if (sized || !m)
            return;
        sized = true;
        const int w = int(std::ceil(float(columns) * m->cell_width + view::SCROLLBAR_WIDTH));
        const int h = int(std::ceil(float(rows) * m->line_height));
        window.resize(w, h);
        std::fprintf(stderr,
            "terminal_view_window: font %.2f px, cell %.2f x %.2f px, window %d x %d\n",
            m->font_size, m->cell_width, m->line_height, w, h);
        sizer.stop();
    });
    sizer.start(5);

    const int rc = qapp.exec();
    if (!frames_path.empty()) {
        std::ofstream out(frames_path);
        for (size_t i = 0; i < qapp.frames.size(); ++i)
            out << qapp.frames[i] << " " << qapp.builds[i] << "\n";
    }
    std::fprintf(stderr, "terminal_view_window: %zu frames, %llu drains\n", qapp.frames.size(),
        (unsigned long long)pump.drains_posted());
    spawned->transport->shutdown();
    return rc;
}
