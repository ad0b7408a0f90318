// Workspaces in real windows under X (--x11 with DISPLAY set; run.sh starts a display of
// 2560x1600), over the large vault (10,000 hosts, 5,000 snippets, 100,000 history rows):
//  1. one 1280x800 window showing a 2x2 workspace of four local shells that all stream the same
//     output at once: the window's frame times (building the frame, painting it and handing it
//     to the X server), beside the same window showing one shell tab streaming alone;
//  2. four such windows side by side, sixteen shells streaming at once: each window's frame
//     times, and each pane's stream time (from the command to the pump that sees the line after
//     its last one) against a pane of the same size streaming while its three neighbours idle;
//  3. with ten workspaces in the first window, its root divider dragged across and dropped:
//     each pointer move to its painted frame and each frame's time, the drop to its painted
//     frame, then the save of the window's workspaces a change makes (its time on the UI thread
//     alone), beside one plain save of the same vault.
// Limits: p95 16.7 ms for one window, 33 ms per window for four; each stream within 1.2x its
// time alone; every drag frame 16.7 ms.

#include "bench/common/large_vault.hpp"
#include "bench/common/view_driver.hpp"

#include "tarvo-core/model/workspace.hpp"
#include "tarvo-ui/view/main_view.hpp"
#include "tarvo-ui/view/session_window.hpp"
#include "tarvo-ui/view/sessions/local_tab.hpp"
#include "tarvo-ui/view/sessions/tab_ops.hpp"
#include "tarvo-ui/view/side_panel/panel.hpp"
#include "tarvo-ui/view/vault/workspaces/operations.hpp"
#include "tarvo-ui/view/workspace_window.hpp"

#include <QGuiApplication>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using bench_view::Clock;
using bench_view::Driver;
using bench_view::ms_since;
using tarvo_ui::view::MainView;
using tarvo_ui::view::TarvoView;
namespace wsv = tarvo_ui::view::vault::workspaces;
namespace sessions = tarvo_ui::view::sessions;
using tarvo_state::workspaces::TabId;
using tarvo_state::workspaces::WorkspaceNumber;

/// Times every update of the watched windows while recording: Qt turns it into the paint event
/// (which builds the frame) and the flush to the X server.
class TimedApplication : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        auto it = frames.find(receiver);
        if (!recording || event->type() != QEvent::UpdateRequest || it == frames.end())
            return QGuiApplication::notify(receiver, event);
        const auto start = Clock::now();
        const bool r = QGuiApplication::notify(receiver, event);
        it->second.push_back(ms_since(start));
        return r;
    }
    bool recording = false;
    std::map<QObject*, std::vector<double>> frames;
};

struct Win {
    std::unique_ptr<ui::QtWindow> qt;
    Driver d;
};

std::unique_ptr<Win> open_window(ui::App& app, ui::Point at, const tarvo_ui::Launch& launch,
    const tarvo_ui::view::UiSession& session, std::optional<tarvo_ui::view::Shared> shared)
{
    ui::WindowOptions wo;
    wo.title = "workspaces-bench";
    wo.size = { 1280, 800 };
    wo.position = at;
    wo.frameless = true;
    auto qt = std::make_unique<ui::QtWindow>(app, wo);
    auto* raw = qt.get();
    auto v = app.update([&](ui::App& a) {
        return tarvo_ui::view::make_tarvo_view(a, raw->window(), launch, session, shared);
    });
    raw->set_root(v);
    Driver d { &app, &raw->window(), v,
        [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 1); },
        [raw] {
            auto before = raw->window().frame_number();
            auto end = Clock::now() + std::chrono::seconds(5);
            do
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            while (Clock::now() < end
                && (!raw->isExposed() || raw->window().frame_number() == before));
        } };
    d.settle();
    return std::unique_ptr<Win>(new Win { std::move(qt), std::move(d) });
}

std::string row_of(Driver& d, TabId id)
{
    return d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
        for (const auto& t : v.tabs)
            if (t.id == id)
                return tarvo_ui::view::side_panel::prompt_row(t.view.read(cx)).text;
        return std::string();
    });
}

/// Opens `n` local shells in the window and waits for their prompts.
std::vector<TabId> open_shells(Driver& d, int n)
{
    auto ids = d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
        const std::size_t before = v.tabs.size();
        tarvo_ui::view::with_session_window(v, *v.window, cx, [&](sessions::SessionWindow& s) {
            for (int i = 0; i < n; ++i)
                sessions::open_local_tab(s, {});
        });
        std::vector<TabId> out;
        for (std::size_t i = before; i < v.tabs.size(); ++i)
            out.push_back(v.tabs[i].id);
        return out;
    });
    if (ids.size() != std::size_t(n)) {
        std::fprintf(stderr, "the local shells did not start\n");
        std::exit(1);
    }
    const bool prompts = d.until(
        [&] {
            for (TabId id : ids)
                if (row_of(d, id).find_first_not_of(' ') == std::string::npos)
                    return false;
            return true;
        },
        std::chrono::seconds(20));
    if (!prompts) {
        std::fprintf(stderr, "the local shells showed no prompt\n");
        std::exit(1);
    }
    return ids;
}

/// Splits the tabs into one workspace: two side by side, or four in a 2x2 grid. Shows it.
WorkspaceNumber make_workspace(Driver& d, const std::vector<TabId>& tabs)
{
    const auto id = d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
        tarvo_ui::view::with_workspaces(v, *v.window, cx,
            [&](auto& ww) { wsv::split_pane(ww, tabs[1], tabs[0], wsv::DropSide::Right); });
        for (std::size_t i = 2; i < tabs.size(); ++i)
            tarvo_ui::view::with_workspaces(v, *v.window, cx, [&](auto& ww) {
                wsv::split_pane(ww, tabs[i], tabs[i - 2], wsv::DropSide::Bottom);
            });
        const WorkspaceNumber shown = v.view.id;
        if (tabs.size() == 4)
            tarvo_ui::view::with_workspaces(v, *v.window, cx, [&](auto& ww) {
                wsv::set_layout(ww, shown, tarvo_state::workspaces::WorkspaceLayout::grid);
            });
        return shown;
    });
    d.settle();
    return id;
}

void show(Driver& d, MainView view)
{
    d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
        v.view = view;
        tarvo_ui::view::with_session_window(
            v, *v.window, cx, [](sessions::SessionWindow& s) { sessions::focus_active_tab(s); });
        cx.notify();
    });
    d.settle();
}

struct Stream {
    Driver* d;
    TabId tab;
    double done = -1; // ms from the command to the pump that saw its end
};

/// Starts the same output in every shell at once and pumps all windows until each shell's
/// cursor row starts with this run's end mark (printed after the output, before the prompt).
bool run_streams(TimedApplication& qt, std::vector<Stream>& streams, int lines)
{
    static int serial = 0;
    const std::string mark = "END" + std::to_string(++serial) + ".";
    const std::string command = "seq 1 " + std::to_string(lines) + "; printf " + mark + "\r";
    std::vector<std::shared_ptr<terminal::core::TerminalTransport>> transports;
    for (auto& s : streams)
        transports.push_back(s.d->update([&](TarvoView& v, ui::Context<TarvoView>&) {
            for (const auto& t : v.tabs)
                if (t.id == s.tab)
                    return t.transport();
            return std::shared_ptr<terminal::core::TerminalTransport>();
        }));
    for (auto& [_, f] : qt.frames)
        f.clear();
    qt.recording = true;
    const auto t0 = Clock::now();
    for (auto& t : transports)
        t->write(std::span(reinterpret_cast<const std::uint8_t*>(command.data()), command.size()));
    std::size_t left = streams.size();
    auto checked = Clock::now();
    while (left > 0 && ms_since(t0) < 120'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (ms_since(checked) < 2)
            continue;
        checked = Clock::now();
        for (auto& s : streams)
            if (s.done < 0 && row_of(*s.d, s.tab).starts_with(mark)) {
                s.done = ms_since(t0);
                --left;
            }
    }
    // The frames that show the last lines.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    qt.recording = false;
    return left == 0;
}

std::vector<Stream> streams_of(Driver& d, const std::vector<TabId>& tabs)
{
    std::vector<Stream> out;
    for (TabId t : tabs)
        out.push_back({ &d, t });
    return out;
}

void append(std::vector<double>& to, const std::vector<double>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

double median_of(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    std::vector<double> grid_frames, alone_frames, grid_done, alone_done, pane_alone_done;
    std::vector<std::vector<double>> four_frames { 4 };
    std::vector<double> four_done, four_ratio;
    std::vector<double> drag_move, drag_frames, drop, persist, plain_save;
    std::size_t saved_workspaces = 0;
};

void drag_divider(TimedApplication& qt, Win& w, Figures& out)
{
    Driver& d = w.d;
    const auto bounds = d.window->bounds_of("workspace_divider_");
    if (!bounds) {
        std::fprintf(stderr, "the workspace shows no divider\n");
        return;
    }
    const bool across = bounds->size.width < bounds->size.height; // a divider between columns
    const ui::Point start = bounds->center();
    auto at = [&](float delta) {
        return across ? ui::Point { start.x + delta, start.y }
                      : ui::Point { start.x, start.y + delta };
    };
    for (auto& [_, f] : qt.frames)
        f.clear();
    qt.recording = true;
    d.window->dispatch_mouse(ui::MouseMoveEvent { start, std::nullopt, {} });
    d.window->dispatch_mouse(ui::MouseDownEvent { ui::MouseButton::Left, start, {}, 1 });
    // Out to one side, back across to the other and home again, 4 px a move.
    std::vector<float> path;
    for (float x = 4; x <= 240; x += 4)
        path.push_back(x);
    for (float x = 236; x >= -240; x -= 4)
        path.push_back(x);
    for (float x = -236; x <= 0; x += 4)
        path.push_back(x);
    for (float delta : path)
        out.drag_move.push_back(d.frame_after([&] {
            d.window->dispatch_mouse(ui::MouseMoveEvent { at(delta), ui::MouseButton::Left, {} });
        }));
    out.drop.push_back(d.frame_after([&] {
        d.window->dispatch_mouse(ui::MouseUpEvent { ui::MouseButton::Left, at(0), {}, 1 });
    }));
    qt.recording = false;
    append(out.drag_frames, qt.frames[w.qt.get()]);
}

void measure_saves(Driver& d, int runs, Figures& out)
{
    for (int i = 0; i < runs; ++i) {
        d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
            const auto t0 = Clock::now();
            tarvo_ui::view::with_workspaces(
                v, *v.window, cx, [&](auto& ww) { wsv::persist_workspaces(ww); });
            out.persist.push_back(ms_since(t0));
        });
        d.settle();
        d.update([&](TarvoView& v, ui::Context<TarvoView>&) {
            // The peer starts once the writer is idle, so that it does not wait for that write.
            if (!v.vault->vault->drain_saves(std::chrono::seconds(30)))
                std::fprintf(stderr, "the workspace save did not end\n");
            const auto t0 = Clock::now();
            auto saved = v.vault->vault->save();
            out.plain_save.push_back(ms_since(t0));
            if (!saved)
                std::fprintf(
                    stderr, "the vault save failed: %s\n", saved.error().message().c_str());
            if (auto rows = tarvo_core::model::workspaces(*v.vault->vault))
                out.saved_workspaces = rows->size();
        });
    }
}

void close_all(Win& w)
{
    w.d.update([&](TarvoView& v, ui::Context<TarvoView>& cx) {
        v.primary = false; // the closing must not rewrite the saved workspaces
        tarvo_ui::view::with_session_window(v, *v.window, cx, [&](sessions::SessionWindow& s) {
            while (!v.tabs.empty())
                sessions::close_tab(s, v.tabs.front().id);
        });
    });
    w.d.settle();
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 3, lines = 1000000;
    bool x11 = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--x11")
            x11 = std::getenv("DISPLAY") != nullptr;
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        if (arg == "--lines" && i + 1 < argc)
            lines = std::max(1, std::atoi(argv[++i]));
    }
    if (!x11) {
        std::printf("workspaces bench: needs --x11 and an X display (bench/workspaces/run.sh)\n");
        return 0;
    }
    bench_vault::LargeVaultDir data("workspaces");
    setenv("TORVANE_DATA_DIR", data.dir.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // A plain shell whose prompt does not depend on the user's start-up files.
    setenv("SHELL", "/bin/sh", 1);
    setenv("ENV", "/dev/null", 1);
    setenv("PS1", "$ ", 1);
    static int qargc = 1;
    static char name[] = "workspaces_window_bench";
    static char* qargv[] = { name, nullptr };
    TimedApplication qt(qargc, qargv);

    tarvo_ui::Launch launch { { tarvo_ui::LaunchRequest::Show {} }, data.dir, std::nullopt,
        std::nullopt, false };
    tarvo_ui::view::UiSession session;
    session.keep_unlocked = false;
    session.last_profile = "Large";
    session.snippet_panel_open = false;
    session.workspace_layout = tarvo_state::workspaces::WorkspaceLayout::grid;
    session.restore_workspaces = true;

    auto dispatcher = std::make_shared<ui::QtDispatcher>(2);
    ui::App app(dispatcher);
    bench_view::prepare_app(app);
    Figures fig;
    std::vector<std::unique_ptr<Win>> wins;
    wins.push_back(open_window(app, { 0, 0 }, launch, session, std::nullopt));
    Driver& first = wins[0]->d;
    bench_view::unlock(first, data.dir, "Large", bench_vault::LARGE_PASSWORD);
    qt.frames.try_emplace(wins[0]->qt.get());

    // 1. The 2x2 workspace streaming, the lone tab streaming, each pane streaming alone.
    const auto solo = open_shells(first, 1);
    const auto grid = open_shells(first, 4);
    const WorkspaceNumber grid_ws = make_workspace(first, grid);
    for (int r = 0; r < runs; ++r) {
        show(first, MainView::workspace(grid_ws));
        auto all = streams_of(first, grid);
        if (!run_streams(qt, all, lines))
            std::fprintf(stderr, "a stream in the workspace did not end\n");
        append(fig.grid_frames, qt.frames[wins[0]->qt.get()]);
        for (const auto& s : all)
            fig.grid_done.push_back(s.done);
        for (TabId pane : grid) {
            auto one = streams_of(first, { pane });
            if (run_streams(qt, one, lines))
                fig.pane_alone_done.push_back(one[0].done);
        }
        show(first, MainView::session(solo[0]));
        auto lone = streams_of(first, solo);
        if (!run_streams(qt, lone, lines))
            std::fprintf(stderr, "the lone tab's stream did not end\n");
        append(fig.alone_frames, qt.frames[wins[0]->qt.get()]);
        fig.alone_done.push_back(lone[0].done);
    }
    show(first, MainView::workspace(grid_ws));

    // 2. Four windows side by side, each with a 2x2 workspace, all sixteen shells streaming.
    std::vector<std::vector<TabId>> panes { grid };
    const auto shared = first.view.read(app).share();
    for (ui::Point at : { ui::Point { 1280, 0 }, ui::Point { 0, 800 }, ui::Point { 1280, 800 } }) {
        wins.push_back(open_window(app, at, launch, session, shared));
        qt.frames.try_emplace(wins.back()->qt.get());
        panes.push_back(open_shells(wins.back()->d, 4));
        make_workspace(wins.back()->d, panes.back());
    }
    const double alone = median_of(fig.pane_alone_done);
    for (int r = 0; r < runs; ++r) {
        std::vector<Stream> all;
        for (std::size_t i = 0; i < wins.size(); ++i)
            for (const auto& s : streams_of(wins[i]->d, panes[i]))
                all.push_back(s);
        if (!run_streams(qt, all, lines))
            std::fprintf(stderr, "a stream in the four windows did not end\n");
        for (std::size_t i = 0; i < wins.size(); ++i)
            append(fig.four_frames[i], qt.frames[wins[i]->qt.get()]);
        for (const auto& s : all) {
            fig.four_done.push_back(s.done);
            if (s.done > 0 && alone > 0)
                fig.four_ratio.push_back(s.done / alone);
        }
    }
    for (std::size_t i = 1; i < wins.size(); ++i)
        close_all(*wins[i]);

    // 3. Nine more workspaces of two shells in the first window, then the divider drag there.
    for (int k = 0; k < 9; ++k)
        make_workspace(first, open_shells(first, 2));
    show(first, MainView::workspace(grid_ws));
    for (int r = 0; r < runs; ++r)
        drag_divider(qt, *wins[0], fig);
    measure_saves(first, std::max(runs, 5), fig);
    close_all(*wins[0]);

    const std::string where = "real window 1280x800, " + std::to_string(lines) + " lines a shell";
    bench_view::report(
        "2x2 workspace, 4 shells streaming: frame, " + where, fig.grid_frames, "p95 limit 16.7 ms");
    bench_view::report(
        "peer: one shell tab streaming alone: frame, " + where, fig.alone_frames, "");
    bench_view::report("2x2 workspace: each pane's stream", fig.grid_done, "");
    bench_view::report("one pane of the 2x2 streaming, three idle", fig.pane_alone_done, "");
    bench_view::report("peer: one shell tab streaming alone", fig.alone_done, "");
    for (std::size_t i = 0; i < fig.four_frames.size(); ++i)
        bench_view::report(
            "four windows, 16 shells streaming: frame, window " + std::to_string(i + 1),
            fig.four_frames[i], "p95 limit 33 ms");
    bench_view::report("four windows: each pane's stream", fig.four_done, "");
    if (!fig.four_ratio.empty()) {
        std::sort(fig.four_ratio.begin(), fig.four_ratio.end());
        std::printf("%-64s median %8.2f x   max %8.2f x  (%zu panes); limit 1.2x\n",
            "four windows: pane's stream / the same pane streaming alone",
            fig.four_ratio[fig.four_ratio.size() / 2], fig.four_ratio.back(),
            fig.four_ratio.size());
    }
    bench_view::report("divider drag, 10 workspaces: pointer move to painted frame", fig.drag_move,
        "every frame limit 16.7 ms");
    bench_view::report(
        "divider drag: frame (build, paint, flush)", fig.drag_frames, "every frame limit 16.7 ms");
    bench_view::report("divider drop to painted frame", fig.drop, "");
    bench_view::report("save of the window's workspaces (" + std::to_string(fig.saved_workspaces)
            + " rows), large vault, UI thread",
        fig.persist, "");
    bench_view::report("peer: one plain save of the same vault", fig.plain_save, "");
    return 0;
}
