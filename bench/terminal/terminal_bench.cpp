// Emulator throughput on streams shaped like a terminal benchmark suite's: plain scrolling,
// scrolling with filled lines, random writes on the alternate screen, coloured random writes
// and Unicode random writes. Each stream is fed to this core and to libvterm; the figure to
// read is bytes per second, both side by side.
#include "terminal/core/processor.hpp"
#include "terminal/core/term.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <vterm.h>

#include <random>
#include <string>

namespace {

using namespace terminal::core;

constexpr int COLS = 200;
constexpr int ROWS = 50;
constexpr size_t STREAM_SIZE = 8 << 20;

// Line ends arrive as CR LF: the pseudo-terminal's output processing turns LF into CR LF.
std::string scrolling()
{
    std::string s;
    while (s.size() < STREAM_SIZE)
        s += "y\r\n";
    return s;
}

std::string scrolling_filled_lines()
{
    std::mt19937 rng(1);
    std::string s;
    while (s.size() < STREAM_SIZE) {
        for (int c = 0; c < COLS; ++c)
            s += char('A' + rng() % 26);
        s += "\r\n";
    }
    return s;
}

// A move to a random cell. The row is drawn first: the order in which a compiler evaluates
// function arguments must not change the stream.
std::string random_position(std::mt19937& rng)
{
    const auto row = 1 + rng() % ROWS;
    return fmt::format("\x1b[{};{}H", row, 1 + rng() % COLS);
}

std::string alt_screen_random_write()
{
    std::mt19937 rng(2);
    std::string s = "\x1b[?1049h";
    while (s.size() < STREAM_SIZE) {
        s += random_position(rng);
        for (int k = 0, n = 1 + int(rng() % 40); k < n; ++k)
            s += char(' ' + rng() % 95);
    }
    return s;
}

std::string colored_random_write()
{
    std::mt19937 rng(3);
    std::string s;
    while (s.size() < STREAM_SIZE) {
        s += random_position(rng);
        const auto fg = rng() % 256, red = rng() % 256, green = rng() % 256, blue = rng() % 256;
        s += fmt::format("\x1b[38;5;{};48;2;{};{};{}m", fg, red, green, blue);
        for (int k = 0, n = 1 + int(rng() % 20); k < n; ++k)
            s += char(' ' + rng() % 95);
    }
    return s + "\x1b[0m";
}

std::string unicode_random_write()
{
    std::mt19937 rng(4);
    const char* glyphs[] = { "\xe4\xb8\xad", "\xe6\x96\x87", "\xc3\xa9", "\xe2\x94\x80",
        "\xf0\x9f\x98\x80", "\xce\xbb", "\xd0\x96", "\xe2\x96\x88", "e\xcc\x81", "\xe3\x81\x82" };
    std::string s;
    while (s.size() < STREAM_SIZE) {
        s += random_position(rng);
        for (int k = 0, n = 1 + int(rng() % 20); k < n; ++k)
            s += glyphs[rng() % std::size(glyphs)];
    }
    return s;
}

const std::string& stream(int which)
{
    static const std::string streams[] = { scrolling(), scrolling_filled_lines(),
        alt_screen_random_write(), colored_random_write(), unicode_random_write() };
    return streams[which];
}

void feed_chunks(const std::string& s, auto&& sink)
{
    // The I/O loop reads in chunks of this size.
    constexpr size_t CHUNK = 65536;
    for (size_t at = 0; at < s.size(); at += CHUNK)
        sink(std::string_view(s).substr(at, CHUNK));
}

void BM_Core(benchmark::State& state)
{
    const std::string& s = stream(int(state.range(0)));
    for (auto _ : state) {
        Config config;
        config.scrolling_history = 10000;
        Term term(config, COLS, ROWS, nullptr);
        Processor processor;
        feed_chunks(s, [&](std::string_view chunk) { processor.advance(term, chunk); });
        benchmark::DoNotOptimize(term.cursor());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}

void BM_LibVTerm(benchmark::State& state)
{
    const std::string& s = stream(int(state.range(0)));
    for (auto _ : state) {
        VTerm* vt = vterm_new(ROWS, COLS);
        vterm_set_utf8(vt, 1);
        VTermScreen* screen = vterm_obtain_screen(vt);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        feed_chunks(s, [&](std::string_view chunk) {
            vterm_input_write(vt, chunk.data(), chunk.size());
            vterm_screen_flush_damage(screen);
        });
        VTermScreenCell cell;
        vterm_screen_get_cell(screen, VTermPos { 0, 0 }, &cell);
        benchmark::DoNotOptimize(cell);
        vterm_free(vt);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}

void names(benchmark::internal::Benchmark* b)
{
    for (int i = 0; i < 5; ++i)
        b->Arg(i);
    b->ArgNames({ "stream" })->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Core)->Apply(names);
BENCHMARK(BM_LibVTerm)->Apply(names);

} // namespace

BENCHMARK_MAIN();
