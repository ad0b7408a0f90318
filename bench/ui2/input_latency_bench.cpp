// Input latency, headless at 1x: a key press dispatched to a focused text view of 50 lines
// (the key appends to the last line and notifies), then the next frame is built, laid out,
// painted and rasterised into the window-sized image. Reports the median per press.

#include "ui/test_dispatcher.hpp"
#include "ui/ui.hpp"

#include <QGuiApplication>
#include <QImage>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

using namespace ui;

// The view under test: its text lines and the focus handle that makes it the target of key
// presses. A press changes the last line and notifies, and render then builds every row again.
struct TextView {
    std::vector<std::string> lines;
    FocusHandle focus = FocusHandle::create();

    AnyElement render(Window&, Context<TextView>& cx)
    {
        auto self = cx.weak_entity();
        std::vector<AnyElement> rows;
        rows.reserve(lines.size());
        // At 18 px a row, 50 rows take 900 px, and with 8 px of padding above and below 916, so
        // the whole text fits the 940 px window.
        for (std::size_t i = 0; i < lines.size(); ++i)
            rows.push_back(into_element(div().h(18).whitespace_nowrap().child(lines[i])));
        return into_element(div()
                                .id("text_view")
                                .key_context("TextInput")
                                .track_focus(focus)
                                .size_full()
                                .p(8)
                                .bg(white())
                                .text_size(13)
                                .line_height(px(18))
                                .font_family("JetBrains Mono")
                                .text_color(rgb(0x1d2430))
                                .on_key_down([self](const KeyDownEvent& e, Window&, App& app) {
                                    // A press that carries no character leaves the text alone and
                                    // asks for no frame.
                                    if (!e.keystroke.key_char)
                                        return;
                                    self.update(app, [&](TextView& v, Context<TextView>& c) {
                                        v.lines.back() += *e.keystroke.key_char;
                                        // Keeps the last line from growing with the iteration
                                        // count. It starts at 63 bytes, so the 38th press makes
                                        // 101 and cuts it to 20; after that every 81st press cuts
                                        // it again.
                                        if (v.lines.back().size() > 100)
                                            v.lines.back().resize(20);
                                        c.notify();
                                    });
                                })
                                .children(std::move(rows)));
    }
};

void BM_KeyPressToPaintedFrame(benchmark::State& state)
{
    auto dispatcher = std::make_shared<TestDispatcher>();
    App app { dispatcher };
    std::ifstream in(
        "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::span<const std::byte> font(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
    app.text_system().add_fonts(std::vector<std::span<const std::byte>> { font });
    TextView v;
    for (int i = 0; i < 50; ++i)
        v.lines.push_back("line " + std::to_string(i)
            + ": the quick brown fox jumps over the lazy dog 0123456789");
    // Taken before v is moved into the entity, since the window needs the handle afterwards.
    FocusHandle focus = v.focus;
    auto view = app.new_entity(std::move(v));
    Window window { app, { 1000, 940 } };
    window.set_root(view);
    // The frames and the raster before the loop keep first-time work, such as the first layout and
    // the change of focus, out of the samples.
    window.draw();
    window.focus(focus);
    window.draw();
    QImage image(1000, 940, QImage::Format_ARGB32_Premultiplied);
    window.render_into(image);
    Keystroke k = *Keystroke::parse("x");
    // Set by hand because the view's listener drops a press without key_char.
    k.key_char = "x";
    std::vector<double> samples, frames, rasters;
    auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    for (auto _ : state) {
        // t0 to t1 covers the dispatch, the pending tasks and the new frame; t1 to t2 covers the
        // raster alone.
        auto t0 = std::chrono::steady_clock::now();
        window.dispatch_key_down(k);
        dispatcher->run_until_parked();
        if (window.needs_redraw())
            window.draw();
        auto t1 = std::chrono::steady_clock::now();
        window.render_into(image);
        auto t2 = std::chrono::steady_clock::now();
        samples.push_back(ms(t2 - t0));
        frames.push_back(ms(t1 - t0));
        rasters.push_back(ms(t2 - t1));
    }
    // Sorts the samples in place and takes the upper middle one for an even count: index 2 of 4.
    // Without samples it gives 0.
    auto median = [](std::vector<double>& xs) {
        std::sort(xs.begin(), xs.end());
        return xs.empty() ? 0 : xs[xs.size() / 2];
    };
    state.counters["median_ms"] = median(samples);
    state.counters["dispatch_and_frame_ms"] = median(frames);
    state.counters["raster_ms"] = median(rasters);
}
BENCHMARK(BM_KeyPressToPaintedFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must come before QGuiApplication, which picks its platform plugin while it is constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
