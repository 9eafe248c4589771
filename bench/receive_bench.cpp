// Lines per second through the receive path: batches of at most 255 bytes handed over as
// the receive thread does, assembled into lines and handled.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "app/program.h"
#include "point_text.h"

namespace {

std::string MeasurementStream(const char* model, int pairs, int sensors, int lines) {
    std::string stream;
    for (int n = 0; n < lines; ++n) {
        std::string line = std::string(model) + " ";
        for (int k = 1; k <= pairs; ++k)
            line +=
                "V" + std::to_string(k) + "=" + PointFixed(15.0 + 0.01 * ((n + k) % 50), 2) + ",";
        for (int t = 1; t <= sensors; ++t)
            line += "T" + std::to_string(t) + "=" + PointFixed(25.0 + t, 1) + ",";
        line += "ACC=12.61,I=-4.80,\r\n";
        stream += line;
    }
    return stream;
}

// Hands `stream` over in batches of 255 bytes, as the receive thread does; with
// `paint`, the window's events (its repaints) are processed after every batch.
void ReceiveStream(benchmark::State& state, bool paint) {
    Program program({}, Program::Options{false, {}});
    if (paint)
        program.form.show();
    const int lines = 1000;
    std::string stream = MeasurementStream("GS450h", 20, 5, lines);
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += 255) {
            size_t n = std::min<size_t>(255, stream.size() - at);
            program.link.HandOverBatch(
                std::vector<uint8_t>(stream.begin() + at, stream.begin() + at + n));
            if (paint)
                QCoreApplication::processEvents();
        }
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations() * lines),
                                                   benchmark::Counter::kIsRate);
}

void ReceiveMeasurementLines(benchmark::State& state) {
    ReceiveStream(state, false);
}
BENCHMARK(ReceiveMeasurementLines)->Unit(benchmark::kMillisecond);

// With the window shown (offscreen): the live charts repaint as in the program, at most
// 25 times a second.
void ReceiveLinesWithLiveCharts(benchmark::State& state) {
    ReceiveStream(state, true);
}
BENCHMARK(ReceiveLinesWithLiveCharts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
