// The blur of an overlay's shadow (the palette panel, 680 × 520 with its 15 px large shadow, the
// image a new panel height makes), against the earlier blur that reached every pixel through
// the image, in the same run. No other program draws these shadows; the figures are the old and
// the new path side by side.

#include "ui/scene.hpp"

#include <QGuiApplication>
#include <QImage>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

/// The earlier blur: each pixel read and written through QImage::scanLine.
void blur_alpha_earlier(QImage& img, int radius)
{
    int w = img.width(), h = img.height();
    std::vector<int> line(std::size_t(std::max(w, h)));
    auto pass = [&](bool horizontal) {
        int n = horizontal ? w : h, lines = horizontal ? h : w;
        for (int l = 0; l < lines; ++l) {
            auto at = [&](int i) -> uchar& {
                return horizontal ? img.scanLine(l)[i * 4 + 3] : img.scanLine(i)[l * 4 + 3];
            };
            for (int i = 0; i < n; ++i)
                line[std::size_t(i)] = at(i);
            int sum = 0, win = 2 * radius + 1;
            for (int i = -radius; i <= radius; ++i)
                sum += (i >= 0 && i < n) ? line[std::size_t(i)] : 0;
            for (int i = 0; i < n; ++i) {
                at(i) = uchar(sum / win);
                int add = i + radius + 1, drop = i - radius;
                sum += (add < n ? line[std::size_t(add)] : 0)
                    - (drop >= 0 ? line[std::size_t(drop)] : 0);
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        pass(true);
        pass(false);
    }
}

// The palette panel's first shadow: blur 15 (radius 8), spread -3, a margin of 16 on each side.
QImage panel_image()
{
    QImage img(680 - 6 + 32, 520 - 6 + 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int y = 16; y < img.height() - 16; ++y)
        for (int x = 16; x < img.width() - 16; ++x)
            img.setPixel(x, y, qRgba(0, 0, 0, 255));
    return img;
}

void BM_OverlayShadowBlur(benchmark::State& state)
{
    const bool earlier = state.range(0) == 1;
    const QImage source = panel_image();
    for (auto _ : state) {
        state.PauseTiming();
        QImage img = source.copy();
        state.ResumeTiming();
        if (earlier)
            blur_alpha_earlier(img, 8);
        else
            ui::blur_alpha(img, 8);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_OverlayShadowBlur)
    ->ArgName("earlier")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3);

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
