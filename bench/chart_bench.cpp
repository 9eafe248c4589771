// Cost of one repaint of the live voltage chart (633 x 401, 20 pairs) in 3D and flat,
// at 100 points, at its point cap (as many points as four per pixel column, beyond which
// lines are decimated) and far beyond it; and of one repaint of the live pair bars.
#include <benchmark/benchmark.h>

#include <QImage>
#include <cmath>

#include "platform/chart/chart.h"

namespace {

void LiveChartRepaint(benchmark::State& state) {
    const bool view3D = state.range(0) != 0;
    const auto points = static_cast<size_t>(state.range(1));
    Chart chart(nullptr);
    chart.resize(633, 401);
    chart.title = "График изменения напряжений";
    chart.legendVisible = true;
    chart.view3D = view3D;
    chart.rightMargin = 56;
    chart.leftAxis = {false, 0, 22, true};
    for (int k = 0; k < 20; ++k) {
        chart::Series& s = chart.AddSeries(QString::number(k + 1), chart::SeriesKind::Line,
                                           QColor::fromHsv(k * 18, 220, 220));
        for (size_t i = 0; i < points; ++i) {
            double t = static_cast<double>(i) / points;
            double v = 16.2 - 1.6 * t - 0.05 * k + 0.02 * std::sin(i * 0.7 + k);
            s.Add(std::round(v * 100) / 100, QString::number(i * 10), s.Color());
        }
    }
    QImage target(chart.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        chart.render(&target);  // a whole repaint, as when new points arrive
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["points_per_series"] = static_cast<double>(points);
}
// The live chart's plot is 537 pixels wide flat and 477 in 3D: its cap is about 2 150 and
// 1 900 points.
BENCHMARK(LiveChartRepaint)
    ->ArgNames({"3D", "points"})
    ->ArgsProduct({{1, 0}, {100, 2150, 10000, 200000}})
    ->Unit(benchmark::kMillisecond);

// One repaint of the live pair bars (441 x 489): 20 pairs and their average, each with
// its value mark, as every received line repaints them.
void LivePairBarsRepaint(benchmark::State& state) {
    Chart chart(nullptr);
    chart.resize(441, 489);
    chart.title = "Напряжения на парах, В";
    chart.bottomAxis = {false, 0, 22, true};
    chart::Series& bars =
        chart.AddSeries("Series21", chart::SeriesKind::HorizontalBar, QColor(0, 255, 0));
    bars.marks = chart::MarkStyle::Value;
    bars.valueFormat = "#,##0.##";
    bars.Add(14.7, "сред.", Qt::blue);
    for (int k = 1; k <= 20; ++k)
        bars.Add(14.7 + 0.01 * (k % 7), QString::number(k), Qt::green);
    QImage target(chart.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        chart.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(LivePairBarsRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace
