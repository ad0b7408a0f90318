// Edits and conversions on a 100,000-line document: the model side of "insert one character in
// the middle, then paint" (the paint is measured with the view).

#include "ui/testing/test_app.hpp"
#include "widget-kit/kit/rope.hpp"
#include "widget-kit/kit/text_input/state.hpp"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>

namespace {

using widget_kit::kit::Rope;
using namespace widget_kit::kit::text_input;

std::string document(int lines)
{
    std::string s;
    s.reserve(std::size_t(lines) * 48);
    for (int i = 0; i < lines; ++i)
        s += "line " + std::to_string(i) + ": the quick brown fox jumps over\n";
    return s;
}

void BM_RopeInsertMiddle(benchmark::State& state)
{
    Rope rope = Rope::from_text(document(100000));
    std::size_t mid = rope.len() / 2;
    bool insert = true;
    for (auto _ : state) {
        rope = insert ? rope.replaced(mid, mid, "x") : rope.replaced(mid, mid + 1, "");
        insert = !insert;
        benchmark::DoNotOptimize(rope.len());
    }
}
BENCHMARK(BM_RopeInsertMiddle);

void BM_RopeOffsetToPoint(benchmark::State& state)
{
    Rope rope = Rope::from_text(document(100000));
    std::mt19937 rng(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(rope.offset_to_point(rng() % rope.len()));
}
BENCHMARK(BM_RopeOffsetToPoint);

void BM_RopePointToOffset(benchmark::State& state)
{
    Rope rope = Rope::from_text(document(100000));
    std::mt19937 rng(2);
    for (auto _ : state)
        benchmark::DoNotOptimize(rope.point_to_offset({ std::uint32_t(rng() % 100000), 20 }));
}
BENCHMARK(BM_RopePointToOffset);

// What the next frame rebuilds after an edit: the line starts and the whole text.
void BM_ModelCachesAfterEdit(benchmark::State& state)
{
    auto model = widget_kit::kit::TextModel::from_large_text(document(100000));
    std::size_t mid = model.len() / 2;
    bool insert = true;
    for (auto _ : state) {
        if (insert)
            model.replace_range(mid, mid, "x");
        else
            model.replace_range(mid, mid + 1, "");
        insert = !insert;
        if (state.range(0) == 0)
            benchmark::DoNotOptimize(model->line_starts()->size());
        else
            benchmark::DoNotOptimize(model->materialized()->size());
    }
}
BENCHMARK(BM_ModelCachesAfterEdit)->Arg(0)->Arg(1);

// One typed character through the whole editing path of a wrapping multi-line input with the
// content width cache on, then Backspace: history, protected-range check, wrap notes included.
void BM_TextInputTypeAndBackspaceMiddle(benchmark::State& state)
{
    ui::TestApp t;
    auto input = t.app().new_entity<TextInput>([](ui::Context<TextInput>& cx) {
        return TextInput::from_options({ "", 10, true, false, true, true }, cx);
    });
    std::string doc = document(100000);
    input.update(t.app(), [&](TextInput& ti, ui::Context<TextInput>& cx) {
        ti.set_text(doc, cx);
        ti.rebuild_content_width_cache();
        ti.wrap_state.rows_per_line.assign(ti.model.max_row() + 1u, 1);
        ti.set_selected_range(doc.size() / 2, doc.size() / 2, false, cx);
    });
    for (auto _ : state) {
        input.update(t.app(), [&](TextInput& ti, ui::Context<TextInput>& cx) {
            ti.replace_text_in_range(std::nullopt, "x", cx);
            ti.backspace(cx);
            ti.wrap_state.wrap_dirty_lines.clear();
        });
    }
}
BENCHMARK(BM_TextInputTypeAndBackspaceMiddle);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
