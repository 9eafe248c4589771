// Cost of one sampling tick that writes a 20-pair log line, and the memory a one-hour
// cycle adds beyond its chart points.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "app/program.h"
#include "resident_memory.h"
#include "support/helpers.h"

namespace {

void Feed(Program& p, const std::string& line) {
    std::string bytes = line + "\r\n";
    for (size_t at = 0; at < bytes.size(); at += 255) {
        std::string part = bytes.substr(at, 255);  // the receive thread's batches
        p.link.HandOverBatch(std::vector<uint8_t>(part.begin(), part.end()));
    }
}

std::string GsLine() {
    std::string line = "GS450h ";
    for (int k = 1; k <= 20; ++k)
        line += "V" + std::to_string(k) + "=15.02,";
    for (int t = 1; t <= 5; ++t)
        line += "T" + std::to_string(t) + "=26.4,";
    return line + "ACC=12.61,I=-4.80,";
}

// A discharge running on a 20-pair pack, logging into a folder of its own.
void StartDischarge(Program& p) {
    p.state.PortHandle = 42;
    Feed(p, GsLine());
    Feed(p, GsLine());
    p.cycle.Button2Click();
    p.state.SensorCount = 7;
    p.state.PackCurrent = 5;
}

void SampleTickWithLogLine(benchmark::State& state) {
    QTemporaryDir logs;
    Program p({}, Program::Options{false, logs.path(), SteppingClock()});
    StartDischarge(p);
    for (auto _ : state) {
        p.state.LastLoggedCapacity = -1;  // a line is due on every tick
        p.log.Timer2Timer();
    }
}
BENCHMARK(SampleTickWithLogLine)->Unit(benchmark::kMicrosecond);

void OneHourCycleMemory(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir logs;
        Program p({}, Program::Options{false, logs.path(), SteppingClock()});
        StartDischarge(p);
        long before = ResidentKilobytes();
        for (int tick = 0; tick < 36000; ++tick)
            p.log.Timer2Timer();
        long after = ResidentKilobytes();
        size_t points = 0;
        for (int k = 0; k < 20; ++k)
            points += p.form.Chart3()->SeriesAt(k).Points().size();
        state.counters["mAh"] = p.state.CapacityMah;
        state.counters["chart_points"] = static_cast<double>(points);
        state.counters["rss_growth_kB"] = static_cast<double>(after - before);
        state.counters["kB_per_point"] = points ? double(after - before) / points : 0;
    }
}
BENCHMARK(OneHourCycleMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
