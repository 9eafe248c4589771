// The history page with a 20-pair log of 10 000 records: loading it, one play-back step
// at its end and the painting it brings, a recomputation of the residuals, the memory of
// a log played to its end, and a whole play-back in real time.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "app/program.h"
#include "log_generator.h"
#include "platform/numtext/numtext.h"
#include "resident_memory.h"

namespace {

constexpr int Records = 9998;  // the most a 10 000-line store shows: a header, 9 998 records
                               // and the empty line after the last line feed

struct LoadedLog {
    QTemporaryDir folder;
    QString path;
    Program program{{}, Program::Options{false, folder.path()}};

    LoadedLog() {
        path = folder.filePath("DC 2026.12.15 064419.log");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        std::string log = GenerateLog({"GS450h", Records, 5, numtext::DecimalSeparator()});
        file.write(log.data(), static_cast<qint64>(log.size()));
    }
    void Load() {
        program.loader.LoadFile(path);
        program.form.Timer3.stop();
    }
    QScrollBar* Bar() { return program.form.ScrollBar[2]; }
};

void ParseIntoArrays(benchmark::State& state) {
    LoadedLog log;
    for (auto _ : state) {
        QFile file(log.path);
        file.open(QIODevice::ReadOnly);
        HistoryPairs pairs;
        pairs.checked = AllPairsSet();
        benchmark::DoNotOptimize(ParseLog(file, log.program.state, "13", pairs));
    }
    state.counters["records"] = log.program.state.HistoryCount - 2;
}
BENCHMARK(ParseIntoArrays)->Unit(benchmark::kMillisecond);

// From the file to the first record shown, with the curves of the last record built on
// the way as the scroll range is set.
void LoadToFirstRecord(benchmark::State& state) {
    LoadedLog log;
    for (auto _ : state)
        log.Load();
}
BENCHMARK(LoadToFirstRecord)->Unit(benchmark::kMillisecond);

// One step of the play-back at the last record: the record before it is shown again
// outside the timing.
void PlaybackStepAtEnd(benchmark::State& state) {
    LoadedLog log;
    log.Load();
    log.Bar()->setValue(Records - 1);
    for (auto _ : state) {
        log.program.history.Timer3Timer();
        state.PauseTiming();
        log.Bar()->setValue(Records - 1);
        state.ResumeTiming();
    }
}
BENCHMARK(PlaybackStepAtEnd)->Unit(benchmark::kMicrosecond);

// One repaint of the four charts of the page at the last record, 3D curves on (the
// default) or off. At 25 repaints a second and 100 steps, each step pays a quarter.
void PaintHistoryPage(benchmark::State& state) {
    LoadedLog log;
    log.Load();
    log.Bar()->setValue(Records);
    TForm1& f = log.program.form;
    f.ChartN[6]->view3D = state.range(0) != 0;
    QImage image(f.ChartN[6]->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        for (int c : {5, 6, 7, 8})
            f.ChartN[c]->render(&image);
    }
}
BENCHMARK(PaintHistoryPage)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void RecomputeResidualVoltage(benchmark::State& state) {
    LoadedLog log;
    log.Load();
    log.Bar()->setValue(Records);
    QLineEdit* u = log.program.form.Edit[29];
    const QString texts[] = {"13", QString("13") + QChar(numtext::DecimalSeparator()) + "5"};
    int i = 0;
    for (auto _ : state)
        u->setText(texts[i++ % 2]);
}
BENCHMARK(RecomputeResidualVoltage)->Unit(benchmark::kMillisecond);

void MemoryPlayedToTheEnd(benchmark::State& state) {
    for (auto _ : state) {
        LoadedLog log;
        long before = ResidentKilobytes();
        log.Load();
        while (log.Bar()->value() < log.Bar()->maximum())
            log.program.history.Timer3Timer();
        state.counters["rss_MB"] = ResidentKilobytes() / 1024.0;
        state.counters["growth_MB"] = (ResidentKilobytes() - before) / 1024.0;
    }
}
BENCHMARK(MemoryPlayedToTheEnd)->Unit(benchmark::kMillisecond)->Iterations(1);

// The real thing: the page shown, Timer3 stepping every 10 ms and the charts repainting,
// from the load to the last record.
void WholePlaybackRealTime(benchmark::State& state) {
    for (auto _ : state) {
        LoadedLog log;
        TForm1& f = log.program.form;
        f.PageControl1->setCurrentIndex(1);
        f.show();
        QElapsedTimer clock;
        clock.start();
        log.program.loader.LoadFile(log.path);
        QEventLoop loop;
        QObject::connect(&f.Timer3, &QTimer::timeout, &loop, [&] {
            if (!f.Timer3.isActive())
                loop.quit();
        });
        loop.exec();
        state.counters["seconds"] = clock.elapsed() / 1000.0;
        state.counters["rss_MB"] = ResidentKilobytes() / 1024.0;
        f.hide();
    }
}
BENCHMARK(WholePlaybackRealTime)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
