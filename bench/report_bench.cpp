// The pack report of a 20-pair log of 10 000 lines: its figures once the log is loaded,
// and the whole report from the file (load, figures, PDF and CSV written).
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include "log_generator.h"
#include "platform/numtext/numtext.h"
#include "report/report_files.h"

namespace {

// A header and 9 999 data lines: the store's 10 000 lines.
constexpr int Records = 9999;

struct ReportLog {
    QTemporaryDir folder;
    QString path = folder.filePath("DC 2026.12.15 064419.log");

    ReportLog() {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        std::string log = GenerateLog({"GS450h", Records, 5, numtext::DecimalSeparator()});
        file.write(log.data(), static_cast<qint64>(log.size()));
    }
};

void ReportFigures(benchmark::State& state) {
    ReportLog file;
    report::LoadedLog log = report::LoadLog(file.path);
    for (auto _ : state)
        benchmark::DoNotOptimize(report::ComputeFigures(log, {}));
    state.counters["records"] = static_cast<double>(log.records.size());
    state.counters["pairs"] = log.pairCount;
}
BENCHMARK(ReportFigures)->Unit(benchmark::kMillisecond);

void WholeReportPdfAndCsv(benchmark::State& state) {
    ReportLog file;
    report::ReportRequest request{true, true, {}, true, {}};
    for (auto _ : state) {
        report::LoadedLog log = report::LoadLog(file.path);
        report::ReportResult result = report::WriteReport(log, {}, request);
        if (!result.error.isEmpty())
            state.SkipWithError(result.error.toStdString().c_str());
    }
}
BENCHMARK(WholeReportPdfAndCsv)->Unit(benchmark::kMillisecond);

}  // namespace
