// A results grid of 1,000 rows × 12 text cells in a scrolling column, rebuilt every frame at 1x
// in a 1920×1080 window: the whole frame (build, layout, prepaint, paint into the scene and
// rasterise into an image), and the build-and-layout and the paint halves on their own. The
// window image brought up to date frame after frame, repainting what changed against the full
// repaint, in the same run: nothing changed, one cell's text, a row's hover background.

#include "ui/frame_image.hpp"
#include "ui/test_dispatcher.hpp"
#include "ui/ui.hpp"

#include <QGuiApplication>
#include <QImage>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

using namespace ui;

struct Grid {
    std::vector<std::vector<std::string>> rows;
    std::shared_ptr<ScrollHandle> scroll = ScrollHandle::create();
    int hovered = -1;

    AnyElement render(Window&, Context<Grid>&)
    {
        std::vector<AnyElement> lines;
        lines.reserve(rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::vector<AnyElement> cells;
            cells.reserve(rows[r].size());
            for (auto& v : rows[r])
                cells.push_back(
                    into_element(div().w(150).h(24).px(6).flex_none().truncate().child(v)));
            lines.push_back(into_element(
                div()
                    .flex()
                    .flex_row()
                    .flex_none()
                    .h(24)
                    .border_b(1)
                    .border_color(rgb(0xe5e7eb))
                    .when(r % 2 == 1, [](Div d) { return std::move(d).bg(rgb(0xf8fafc)); })
                    .when(int(r) == hovered, [](Div d) { return std::move(d).bg(rgb(0xe0ecff)); })
                    .children(std::move(cells))));
        }
        return into_element(div()
                                .size_full()
                                .bg(white())
                                .text_size(12.5f)
                                .line_height(px(24))
                                .font_family("JetBrains Mono")
                                .text_color(rgb(0x1d2430))
                                .child(div()
                                           .id("grid")
                                           .flex()
                                           .flex_col()
                                           .size_full()
                                           .overflow_y_scroll()
                                           .track_scroll(scroll)
                                           .children(std::move(lines))));
    }
};

struct Fixture {
    std::shared_ptr<TestDispatcher> dispatcher = std::make_shared<TestDispatcher>();
    App app { dispatcher };
    Window window { app, { 1920, 1080 } };
    QImage image { 1920, 1080, QImage::Format_ARGB32_Premultiplied };
    Entity<Grid> grid;

    Fixture()
    {
        std::ifstream in(
            "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::span<const std::byte> font(
            reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
        app.text_system().add_fonts(std::vector<std::span<const std::byte>> { font });
        Grid g;
        for (int r = 0; r < 1000; ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < 12; ++c)
                row.push_back("r" + std::to_string(r) + " c" + std::to_string(c) + " value");
            g.rows.push_back(std::move(row));
        }
        grid = app.new_entity(std::move(g));
        window.set_root(grid);
        window.draw(); // warm the shaping caches
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void BM_GridFrame(benchmark::State& state)
{
    auto& f = fixture();
    double rest = 0;
    for (auto _ : state) {
        f.window.draw();
        f.window.render_into(f.image);
        auto t = f.window.last_timings();
        rest += std::chrono::duration<double, std::milli>(
            t.total - t.build_and_layout - t.prepaint_and_paint)
                    .count();
    }
    // Time in draw() outside the two halves: releasing the last frame's elements, state clean-up.
    state.counters["teardown_ms"] = benchmark::Counter(rest / double(state.iterations()));
}

void BM_GridBuildAndLayout(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        f.window.draw();
        state.SetIterationTime(
            std::chrono::duration<double>(f.window.last_timings().build_and_layout).count());
    }
}

void BM_GridPaint(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        f.window.draw();
        auto t0 = std::chrono::steady_clock::now();
        f.window.render_into(f.image);
        auto raster = std::chrono::steady_clock::now() - t0;
        state.SetIterationTime(
            std::chrono::duration<double>(f.window.last_timings().prepaint_and_paint + raster)
                .count());
    }
}

// Rasterising the last frame's scene alone (no rebuild).
void BM_GridRasterOnly(benchmark::State& state)
{
    auto& f = fixture();
    f.window.draw();
    for (auto _ : state)
        f.window.render_into(f.image);
}

enum Change : int { Nothing, OneCell, HoverRow };

// Frames through a persistent window image: args are the repaint mode (0 damage, 1 full) and
// what changes between frames.
void BM_GridImageFrame(benchmark::State& state)
{
    auto& f = fixture();
    FrameImage image(state.range(0) == 0 ? RepaintMode::Damage : RepaintMode::Full);
    f.window.draw();
    image.update(f.window);
    const auto change = Change(state.range(1));
    int tick = 0;
    double area = 0;
    for (auto _ : state) {
        ++tick;
        f.grid.update(f.app, [&](Grid& g, Context<Grid>& cx) {
            if (change == OneCell)
                g.rows[5][3] = "r5 c3 v" + std::to_string(tick);
            else if (change == HoverRow)
                g.hovered = 4 + tick % 8;
            cx.notify();
        });
        f.window.draw();
        for (const auto& r : image.update(f.window))
            area += double(r.width()) * double(r.height());
    }
    state.counters["repainted_px"] = benchmark::Counter(area / double(state.iterations()));
}

BENCHMARK(BM_GridRasterOnly)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_GridFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_GridBuildAndLayout)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_GridPaint)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_GridImageFrame)
    ->ArgNames({ "full", "change" })
    ->ArgsProduct({ { 0, 1 }, { Nothing, OneCell, HoverRow } })
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
