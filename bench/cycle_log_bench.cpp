// Cost of one sampling tick that writes a 20-pair log line; the memory a cycle adds per
// chart point and the process's memory at 10 000 records; the capacity of a compressed
// one-hour cycle on a busy main thread against the charge moved.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>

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
        p.measurement.LineArrived();
        p.log.Timer2Timer();
    }
}
BENCHMARK(SampleTickWithLogLine)->Unit(benchmark::kMicrosecond);

// The heap the program holds (what it has allocated and not freed, whatever the
// allocator keeps mapped), the figure resident memory only shows once the allocator has
// run out of the pages it took at start-up.
double HeapInUse() {
    struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

size_t ChartPoints(Program& p) {
    size_t points = 0;
    for (int k = 0; k < 20; ++k)
        points += p.form.Chart3()->SeriesAt(k).Points().size();
    return points;
}

// Growth over one hour at 5 A (500 points a pair), per chart point.
void OneHourCycleMemory(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir logs;
        Program p({}, Program::Options{false, logs.path(), SteppingClock()});
        StartDischarge(p);
        double before = HeapInUse();
        for (int tick = 0; tick < 36000; ++tick) {
            p.measurement.LineArrived();
            p.log.Timer2Timer();
        }
        double grown = HeapInUse() - before;
        size_t points = ChartPoints(p);
        state.counters["mAh"] = p.state.CapacityMah;
        state.counters["chart_points"] = static_cast<double>(points);
        state.counters["heap_growth_kB"] = grown / 1024;
        state.counters["bytes_per_point"] = points ? grown / points : 0;
    }
}
BENCHMARK(OneHourCycleMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// A cycle of 10 000 log records (100 Ah, 10 000 points a pair) with the window shown and
// its charts painted: the resident memory of the whole process at the end.
void TenThousandRecordsMemory(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir logs;
        Program p({}, Program::Options{false, logs.path(), SteppingClock()});
        p.form.show();
        StartDischarge(p);
        p.state.PackCurrent = 36;  // 1 mAh a tick: a record every 10 ticks
        double before = HeapInUse();
        for (int tick = 0; tick < 100000; ++tick) {
            p.measurement.LineArrived();
            p.log.Timer2Timer();
            if (tick % 1000 == 0)
                QCoreApplication::processEvents();
        }
        p.form.Chart3()->repaint();
        QCoreApplication::processEvents();
        size_t points = ChartPoints(p);
        state.counters["records"] = p.state.CapacityMah / 10;
        state.counters["chart_points"] = static_cast<double>(points);
        state.counters["bytes_per_point"] = (HeapInUse() - before) / points;
        state.counters["rss_MB"] = ResidentKilobytes() / 1024.0;
    }
}
BENCHMARK(TenThousandRecordsMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// One hour at 10 A compressed 20 times (the sampling tick every 5 ms on a clock running
// 20 times faster) while a stand-in device floods 20-pair lines and the window paints:
// the ticks come late and merged, and the capacity must still match the charge moved.
void CompressedHourCapacity(benchmark::State& state) {
    using namespace std::chrono;
    static constexpr int speedUp = 20;
    const steady_clock::time_point origin = steady_clock::now();
    auto clock = [origin] { return origin + (steady_clock::now() - origin) * speedUp; };
    for (auto _ : state) {
        QTemporaryDir logs;
        Program p({}, Program::Options{false, logs.path(), clock});
        p.form.show();
        StartDischarge(p);
        p.state.DischargeLimitMah = 1000000;  // the stop at the capacity limit stays away
        std::string line = GsLine();
        line.replace(line.find("I=-4.80"), 7, "I=-10.00");
        Feed(p, line);
        p.form.Timer2.setInterval(100 / speedUp);
        p.form.Timer2.start();
        steady_clock::time_point begun = clock();
        long lines = 0;
        while (clock() - begun < hours(1)) {
            Feed(p, line);
            ++lines;
            QCoreApplication::processEvents();
        }
        p.form.Timer2.stop();
        double hoursRun = duration<double, std::ratio<3600>>(clock() - begun).count();
        double moved = 10.0 * hoursRun * 1000;
        state.counters["moved_mAh"] = moved;
        state.counters["Q_mAh"] = p.state.CapacityMah;
        state.counters["error_pct"] = 100 * (p.state.CapacityMah - moved) / moved;
        // What counting every tick as its nominal 0.1 s would have given.
        state.counters["per_tick_mAh"] = p.state.SampleTicks * 10.0 * 100 / 3600;
        state.counters["lines"] = static_cast<double>(lines);
    }
}
BENCHMARK(CompressedHourCapacity)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
