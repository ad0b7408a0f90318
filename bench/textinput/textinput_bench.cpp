// Text input frame costs with the monospaced test font in a 1000×800 window:
// - an edit in the middle of a 100,000-line document (plain and soft-wrapped), then the frame
//   painted after it (build, layout, prepaint, paint into the scene);
// - a 10 MB file read from disk into a new input and its first frame drawn;
// - frames after a 50 MB single-line paste with broken bytes.

#include "ui/test_dispatcher.hpp"
#include "ui/tests/test_fonts.hpp"
#include "ui/text_system.hpp"
#include "ui/ui.hpp"
#include "widget-kit/kit/text_input/state.hpp"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace ui;
using widget_kit::kit::text_input::TextInput;
using widget_kit::kit::text_input::TextInputOptions;

struct Editor {
    Entity<TextInput> input;
    std::shared_ptr<ScrollHandle> scroll = ScrollHandle::create();
    AnyElement render(Window&, Context<Editor>&)
    {
        return into_element(div()
                                .id("scroller")
                                .size_full()
                                .overflow_y_scroll()
                                .track_scroll(scroll)
                                .font_family(ui_test::mono_family)
                                .line_height(px(20))
                                .child(div().w(px(1000)).child(AnyView(input))));
    }
};

std::string document(std::size_t lines)
{
    std::string s;
    s.reserve(lines * 48);
    for (std::size_t i = 0; i < lines; ++i)
        s += "row " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog\n";
    return s;
}

struct Fixture {
    std::shared_ptr<TestDispatcher> dispatcher = std::make_shared<TestDispatcher>();
    App app { dispatcher };
    Window window { app, { 1000, 800 } };
    Entity<Editor> editor;

    explicit Fixture(bool wrap, const std::string& text)
    {
        ui_test::register_test_fonts(app.text_system());
        TextInputOptions o;
        o.multiline = true;
        o.soft_wrap = wrap;
        o.rows = 10;
        editor = app.update([&](App& a) {
            return a.new_entity<Editor>([&](Context<Editor>& cx) {
                Editor e;
                e.input = cx.new_entity<TextInput>(
                    [&](Context<TextInput>& icx) { return TextInput::from_options(o, icx); });
                return e;
            });
        });
        auto input = editor.read(app).input;
        auto scroll = editor.read(app).scroll;
        input.update(app, [&](TextInput& t, Context<TextInput>& cx) {
            t.scroll_container = scroll;
            t.set_text(text, cx);
        });
        window.set_root(editor);
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 20; ++i) {
            dispatcher->run_until_parked();
            if (!window.needs_redraw())
                break;
            window.draw();
        }
    }
};

void insert_middle_then_paint(benchmark::State& state, bool wrap)
{
    Fixture f(wrap, document(100000));
    auto input = f.editor.read(f.app).input;
    std::size_t middle = input.read(f.app).model->line_starts()->at(50000) + 4;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        input.update(f.app, [&](TextInput& t, Context<TextInput>& cx) {
            t.set_selected_range(middle, middle, true, cx);
            t.replace_text_in_range(std::nullopt, "x", cx);
        });
        f.window.draw();
        auto elapsed = std::chrono::steady_clock::now() - t0;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        state.PauseTiming();
        f.settle(); // the scroll-into-view frames and any wrap job
        state.ResumeTiming();
    }
    state.counters["lines"] = double(input.read(f.app).model->line_count());
}

// A frame with nothing edited (a caret blink) of the 100,000-line document.
void BM_RedrawWithoutEdit(benchmark::State& state)
{
    Fixture f(state.range(0) != 0, document(100000));
    auto input = f.editor.read(f.app).input;
    for (auto _ : state) {
        input.update(f.app, [](TextInput&, Context<TextInput>& cx) { cx.notify(); });
        f.window.draw();
        state.SetIterationTime(
            std::chrono::duration<double>(f.window.last_timings().total).count());
    }
}

void BM_InsertMiddleThenPaint(benchmark::State& state)
{
    insert_middle_then_paint(state, false);
}
void BM_InsertMiddleThenPaintWrapped(benchmark::State& state)
{
    insert_middle_then_paint(state, true);
}

void BM_OpenTenMegabyteFileFirstFrame(benchmark::State& state)
{
    auto path = std::filesystem::temp_directory_path() / "textinput_bench_10mb.txt";
    {
        std::string text = document(220000);
        text.resize(10u << 20, 'z');
        std::ofstream(path, std::ios::binary) << text;
    }
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Fixture f(state.range(0) != 0, text); // set_text and the first frame
        auto elapsed = std::chrono::steady_clock::now() - t0;
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    std::filesystem::remove(path);
}

// A 50 MB single line with bytes that are not UTF-8, pasted: the next frames (caret blink,
// cursor moves) must stay cheap because only 4096 bytes of the line are shaped.
void BM_FrameAfterFiftyMegabytePaste(benchmark::State& state)
{
    std::string paste(50u << 20, 'x');
    for (std::size_t i = 1000; i < paste.size(); i += 4096)
        paste[i] = char(0xFF);
    Fixture f(state.range(0) != 0, "");
    auto input = f.editor.read(f.app).input;
    auto t0 = std::chrono::steady_clock::now();
    input.update(f.app, [&](TextInput& t, Context<TextInput>& cx) {
        t.replace_text_in_range(std::nullopt, paste, cx);
    });
    auto t1 = std::chrono::steady_clock::now();
    f.window.draw();
    auto t2 = std::chrono::steady_clock::now();
    state.counters["paste_ms"] = std::chrono::duration<double, std::milli>(t1 - t0).count();
    state.counters["first_frame_ms"] = std::chrono::duration<double, std::milli>(t2 - t1).count();
    f.settle();
    for (auto _ : state) {
        input.update(f.app, [&](TextInput&, Context<TextInput>& cx) { cx.notify(); });
        f.window.draw();
        state.SetIterationTime(
            std::chrono::duration<double>(f.window.last_timings().total).count());
    }
}

BENCHMARK(BM_FrameAfterFiftyMegabytePaste)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RedrawWithoutEdit)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(50)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_InsertMiddleThenPaint)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(50)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_InsertMiddleThenPaintWrapped)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(50)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenTenMegabyteFileFirstFrame)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(3)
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
