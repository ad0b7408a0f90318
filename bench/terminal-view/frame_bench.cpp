// Frames of a terminal view of a 200x60 grid of filled lines, without a display: after the
// whole grid changed (output scrolled by a screenful) and while the display scrolls back
// through the scrollback three lines a frame (a wheel notch). Each frame is timed in two
// halves: building it (content refresh, row hashing and shaping, layout) and rasterising its
// scene into an image of the window's size, with the glyphs drawn through QPainter and blended
// from the glyph cache. Also the first frame after a resize, the whole window painted again,
// and the frame of a key's echo: one character more at the prompt of a full screen, from the
// emulator's output to the pixels repainted, and that of the ssh-tab bench's echo: a block of
// six rows by 22 cells recoloured on a screen of one background colour.

#include "terminal/core/emulator.hpp"
#include "terminal/core/processor.hpp"
#include "terminal/view/viewport_view.hpp"
#include "ui/frame_image.hpp"
#include "ui/grid_glyphs.hpp"
#include "ui/test_dispatcher.hpp"
#include "ui/ui.hpp"
#include "widget-kit/theme/app_theme.hpp"
#include "widget-kit/theme/bundled_fonts.hpp"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>

namespace {

using namespace terminal;

class NullTransport : public core::TerminalTransport {
public:
    using core::TerminalTransport::write;
    void write(std::span<const uint8_t>) override { }
    void resize(uint16_t, uint16_t) override { }
};

struct Harness {
    Harness()
    {
        widget_kit::bundled_fonts::register_bundled_fonts(app.text_system());
        auto [tx, rx] = tarvo_base::channel<core::TerminalBackendEvent>();
        events.emplace(std::move(rx));
        term = core::new_term_with_wake_hook(
            core::terminal_config(), tx, std::make_shared<core::WakeHook>());
        view.emplace(app.new_entity<view::TerminalViewportView>(
            [&](ui::Context<view::TerminalViewportView>&) {
                return view::TerminalViewportView(
                    *widget_kit::theme::AppTheme::from_key("mirelock_dark"), term,
                    std::make_shared<NullTransport>(), {});
            }));
        window.set_root(*view);
        window.draw();
        const auto m = *view->read(app).viewport.metrics;
        window.set_viewport_size({ std::ceil(200 * m.cell_width + view::SCROLLBAR_WIDTH),
            std::ceil(60 * m.line_height) });
        window.draw();
        image = QImage(int(window.viewport_size().width), int(window.viewport_size().height),
            QImage::Format_RGB32);
        std::mt19937 rng(1);
        for (auto& screen : screens) {
            for (int l = 0; l < 60; ++l) {
                for (int c = 0; c < 200; ++c)
                    screen += char('A' + rng() % 26);
                screen += "\r\n";
            }
        }
    }
    void next_screen()
    {
        auto t = term->lock();
        processor.advance(*t, screens[k++ % screens.size()]);
        view->update(
            app, [](view::TerminalViewportView&, ui::Context<view::TerminalViewportView>& cx) {
                cx.notify();
            });
    }
    /// The display three lines further back (one wheel notch), from the bottom again at the top.
    void scroll_back_three()
    {
        {
            auto t = term->lock();
            if (t->display_offset() + 3 > t->history_size())
                t->scroll_display(core::Scroll::bottom());
            t->scroll_display(core::Scroll::delta(3));
        }
        view->update(
            app, [](view::TerminalViewportView&, ui::Context<view::TerminalViewportView>& cx) {
                cx.notify();
            });
    }
    /// One character echoed at the prompt on the last line; the line starts again when full.
    void echo_key()
    {
        {
            auto t = term->lock();
            if (echoed++ % 150 == 0)
                processor.advance(*t, "\r\x1b[K$ ");
            processor.advance(*t, std::string(1, char('a' + echoed % 26)));
        }
        view->update(
            app, [](view::TerminalViewportView&, ui::Context<view::TerminalViewportView>& cx) {
                cx.app().repaint(cx.entity_id());
            });
    }
    /// The whole screen in one background colour, the cursor hidden (the ssh-tab bench's echo
    /// program).
    void fill_screen()
    {
        {
            auto t = term->lock();
            processor.advance(*t, "\x1b[?25l\x1b[H\x1b[48;2;0;255;0m\x1b[2J");
        }
        view->update(
            app, [](view::TerminalViewportView&, ui::Context<view::TerminalViewportView>& cx) {
                cx.notify();
            });
    }
    /// The bench's block in its next colour: six rows of 22 cells from column 90.
    void block_key()
    {
        {
            auto t = term->lock();
            const char* colour = echoed++ % 2 ? "0;255;0" : "255;0;0";
            std::string out;
            for (int r = 28; r <= 33; ++r)
                out += "\x1b[" + std::to_string(r) + ";90H\x1b[48;2;" + colour + "m"
                    + std::string(22, ' ');
            out += "\x1b[60;1H";
            processor.advance(*t, out);
        }
        view->update(
            app, [](view::TerminalViewportView&, ui::Context<view::TerminalViewportView>& cx) {
                cx.app().repaint(cx.entity_id());
            });
    }
    void raster()
    {
        QPainter p(&image);
        window.scene().paint(p);
    }

    std::shared_ptr<ui::TestDispatcher> dispatcher = std::make_shared<ui::TestDispatcher>();
    ui::App app { dispatcher };
    ui::Window window { app, { 800, 600 } };
    std::optional<tarvo_base::Receiver<core::TerminalBackendEvent>> events;
    core::TerminalHandle term;
    core::Processor processor;
    std::optional<ui::Entity<view::TerminalViewportView>> view;
    std::array<std::string, 8> screens;
    size_t k = 0;
    size_t echoed = 0;
    QImage image;
};

Harness& harness()
{
    static Harness h;
    return h;
}

void BM_BuildFrameAfterFullScroll(benchmark::State& state)
{
    auto& h = harness();
    for (auto _ : state) {
        state.PauseTiming();
        h.next_screen();
        state.ResumeTiming();
        h.window.draw();
    }
}
BENCHMARK(BM_BuildFrameAfterFullScroll)->Unit(benchmark::kMillisecond);

// Arg 1: glyphs blended from the mask cache; 0: drawn through QPainter (the old path).
void BM_RasterFrameAfterFullScroll(benchmark::State& state)
{
    auto& h = harness();
    ui::set_grid_glyph_path(state.range(0) ? ui::GridGlyphPath::Cache : ui::GridGlyphPath::Painter);
    for (auto _ : state) {
        state.PauseTiming();
        h.next_screen();
        h.window.draw();
        state.ResumeTiming();
        h.raster();
    }
}
BENCHMARK(BM_RasterFrameAfterFullScroll)
    ->ArgName("cache")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void BM_BuildFrameScrollingBackThreeLines(benchmark::State& state)
{
    auto& h = harness();
    for (int i = 0; i < 40; ++i)
        h.next_screen(); // 2400 lines of scrollback
    h.window.draw();
    for (auto _ : state) {
        state.PauseTiming();
        h.scroll_back_three();
        state.ResumeTiming();
        h.window.draw();
    }
}
BENCHMARK(BM_BuildFrameScrollingBackThreeLines)->Unit(benchmark::kMillisecond);

void BM_RasterFrameScrollingBackThreeLines(benchmark::State& state)
{
    auto& h = harness();
    ui::set_grid_glyph_path(state.range(0) ? ui::GridGlyphPath::Cache : ui::GridGlyphPath::Painter);
    for (auto _ : state) {
        state.PauseTiming();
        h.scroll_back_three();
        h.window.draw();
        state.ResumeTiming();
        h.raster();
    }
}
BENCHMARK(BM_RasterFrameScrollingBackThreeLines)
    ->ArgName("cache")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// The first frame after a resize: the whole window painted again. Arg 1: in bands on the
// frame's helper threads, as a window paints it; 0: the whole scene through one painter on
// this thread (the full-repaint reference).
void BM_FirstFrameAfterResize(benchmark::State& state)
{
    auto& h = harness();
    ui::set_grid_glyph_path(ui::GridGlyphPath::Cache);
    ui::FrameImage frame(state.range(0) ? ui::RepaintMode::Damage : ui::RepaintMode::Full);
    h.next_screen();
    h.window.draw();
    frame.update(h.window); // the glyphs' masks made
    for (auto _ : state) {
        frame.invalidate();
        benchmark::DoNotOptimize(frame.update(h.window).size());
    }
}
BENCHMARK(BM_FirstFrameAfterResize)
    ->ArgName("bands")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// A key's echo on a full screen: the frame built, its damage found and those pixels painted,
// as the window does for each frame. Kept out of line, so that an instruction count can be
// limited to it (valgrind --tool=callgrind --toggle-collect='*echo_frame*').
[[gnu::noinline]] std::size_t echo_frame(Harness& h, ui::FrameImage& frame)
{
    h.echo_key();
    h.window.draw();
    return frame.update(h.window).size();
}

// Times `one_frame` after `screen` has filled the terminal and its first frame was painted.
void time_frames(benchmark::State& state, void (Harness::*screen)(),
    std::size_t (*one_frame)(Harness&, ui::FrameImage&))
{
    auto& h = harness();
    ui::set_grid_glyph_path(ui::GridGlyphPath::Cache);
    ui::FrameImage frame(ui::RepaintMode::Damage);
    (h.*screen)();
    h.window.draw();
    frame.update(h.window);
    for (auto _ : state)
        benchmark::DoNotOptimize(one_frame(h, frame));
}

void BM_EchoFrame(benchmark::State& state)
{
    time_frames(state, &Harness::next_screen, echo_frame);
}
BENCHMARK(BM_EchoFrame)->Unit(benchmark::kMicrosecond);

// The ssh-tab bench's echo: the block recoloured, built, its damage found and painted.
// callgrind --toggle-collect='*block_frame*' counts it alone.
[[gnu::noinline]] std::size_t block_frame(Harness& h, ui::FrameImage& frame)
{
    h.block_key();
    h.window.draw();
    return frame.update(h.window).size();
}

void BM_BlockEchoFrame(benchmark::State& state)
{
    time_frames(state, &Harness::fill_screen, block_frame);
}
BENCHMARK(BM_BlockEchoFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qt_argc = 1;
    QGuiApplication qapp(qt_argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
