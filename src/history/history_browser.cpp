/*
 * Shows one record of the loaded history at a time, the one ScrollBar2 points at. Each change of
 * the bar redraws the pair bars, the temperatures, the summary and the curves for that record, in
 * that order. The summary reads the total voltage that the pair bars have just stored. The curves
 * are kept from one showing to the next and only grow or shrink by the records between the last
 * shown record and the new one. Timer3 moves the bar one record per tick, so play-back goes
 * through the same change handler. The pair boxes switch curve series on and off, and the bars and
 * their average follow those same flags.
 */
#include "history/history_browser.h"

#include <algorithm>

#include "app/program.h"
#include "platform/numtext/numtext.h"

namespace {

const QColor Red(255, 0, 0);
const QColor Blue(0, 0, 255);
const QColor Orange(255, 128, 0);

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

HistoryBrowser::HistoryBrowser(Program& program) : program(program) {
    TForm1& f = program.form;
    // Every slot uses a widget of the form as its context object, so Qt drops the connection when
    // that widget is destroyed.
    QObject::connect(f.ScrollBar[2], &QScrollBar::valueChanged, f.ScrollBar[2],
                     [this] { ScrollBar2Change(); });
    // The play-back steps every 10 ms; a coarse timer may stretch that by a twentieth.
    f.Timer3.setTimerType(Qt::PreciseTimer);
    QObject::connect(&f.Timer3, &QTimer::timeout, f.ScrollBar[2], [this] { Timer3Timer(); });
    // Each pair's box gets its own slot carrying its pair number, from 1 to MaxPairs.
    for (int pair = 1; pair <= MaxPairs; ++pair) {
        QObject::connect(f.CheckBox[TForm1::HistoryBoxOfPair(pair)], &QCheckBox::clicked,
                         f.ChartN[6], [this, pair] { PairBoxClick(pair); });
    }
    QObject::connect(f.CheckBox[45], &QCheckBox::clicked, f.ChartN[6],
                     [this] { CheckBox45Click(); });
}

// Whether pair k is shown is the active flag of series k−1 of ChartN[6], so the bars follow the
// curve boxes.
bool HistoryBrowser::PairShown(int pair) const {
    return program.form.ChartN[6]->SeriesAt(pair - 1).Active();
}

void HistoryBrowser::ScrollBar2Change() {
    // A caller can compare this count before and after setting the bar to tell whether the handler
    // ran.
    ++renders;
    // The value is clamped into 0..HistoryRecords−1 so that a larger bar maximum cannot index past
    // the arrays.
    int record = std::clamp(program.form.ScrollBar[2]->value(), 0, HistoryRecords - 1);
    // ShowPairBars must come before ShowSummary, because it writes the record's total voltage that
    // ShowSummary reads.
    ShowPairBars(record);
    ShowTemperatures(record);
    ShowSummary(record);
    ShowCurves(record);
}

void HistoryBrowser::ShowPairBars(int record) {
    RuntimeState& s = program.state;
    Chart* chart = program.form.ChartN[5];
    chart::Series& voltages = chart->SeriesAt(0);
    chart::Series& residuals = chart->SeriesAt(1);
    const QColor normal = voltages.Color();
    const QColor low = chart->SeriesAt(2).Color();
    voltages.Clear();
    residuals.Clear();
    const int n = std::min(s.HistoryPairCount, MaxPairs);
    const PairFloats& volts = s.HistoryPairVoltage[record];
    // The total is written back into the record and sums only the shown pairs, so the summary's
    // total changes with the pair boxes.
    float& total = s.HistoryTotalVoltage[record];
    total = 0;
    int shown = 0;
    // Bars are added from pair n down to pair 1.
    for (int k = n; k >= 1; --k) {
        if (PairShown(k)) {
            total += volts[k];
            ++shown;
        }
    }
    // With every pair unchecked there is nothing to average: the average reads 0.
    double average = shown > 0 ? double(total) / shown : 0;
    for (int k = n; k >= 1; --k) {
        if (!PairShown(k))
            continue;
        QString label = QString::number(k);
        // A pair gets series 2's colour when it sits at least BelowAverageMargin under the average
        // of the shown pairs; with an average of 15.2, a margin of 0.3 and a pair at 14.8, the gap
        // of 0.4 marks it.
        bool weak = average - volts[k] >= double(s.BelowAverageMargin);
        voltages.Add(volts[k], label, weak ? low : normal);
        // The earlier edition has no residual bars.
        if (program.options.edition != Edition::Earlier)
            residuals.Add(s.HistoryPairResidual[record][k], label, Orange);
    }
    // The average is one more bar, added after all the pairs.
    voltages.Add(average, "сред.", Blue);
}

void HistoryBrowser::ShowTemperatures(int record) {
    const RuntimeState& s = program.state;
    chart::Series& bars = program.form.ChartN[8]->SeriesAt(0);
    bars.Clear();
    for (int t = 1; t <= std::min(s.HistorySensorCount, MaxSensors); ++t)
        bars.Add(s.HistoryTemperature[record][t], QString::number(t), Blue);
}

void HistoryBrowser::ShowSummary(int record) {
    const RuntimeState& s = program.state;
    Chart* chart = program.form.ChartN[7];
    chart::Series& bars = chart->SeriesAt(0);
    bars.Clear();
    float total = s.HistoryTotalVoltage[record];
    float capacity = s.HistoryCapacity[record];
    float current = s.HistoryCurrent[record];
    // Each bar's height is a scaled value, while its label carries the number itself.
    bars.Add(total * 0.05, Text("Uобщ=" + numtext::FormatFixed(total, 2, 6) + "В"),
             chart->SeriesAt(1).Color());
    // Enough precision that 10000 mAh and more still read as whole numbers.
    bars.Add(capacity / 433.0, Text("Q=" + numtext::FormatFixed(capacity, 0) + "мАч"), Orange);
    bars.Add(current, Text("I=" + numtext::FormatFixed(current, 1) + "A"), Blue);
}

// The curves are kept only when they were built (curveRecords ≥ 0) for the same pair count, every
// series holds exactly curveRecords points, and its first point still has the series' colour; a
// changed colour forces a rebuild.
bool HistoryBrowser::CurvesCurrent() const {
    const int n = std::min(program.state.HistoryPairCount, MaxPairs);
    if (curveRecords < 0 || curvePairs != n)
        return false;
    Chart* chart = program.form.ChartN[6];
    for (int l = 1; l <= n; ++l) {
        const chart::Series& series = chart->SeriesAt(l - 1);
        const auto& points = series.Points();
        if (points.size() != static_cast<size_t>(curveRecords))
            return false;
        if (!points.empty() && points.front().color != series.Color())
            return false;
    }
    return true;
}

void HistoryBrowser::ShowCurves(int record) {
    const int n = std::min(program.state.HistoryPairCount, MaxPairs);
    Chart* chart = program.form.ChartN[6];
    if (!CurvesCurrent()) {
        for (int l = 1; l <= n; ++l)
            chart->SeriesAt(l - 1).Clear();
        // Zero records, so the append below starts from record 1 and reserves room.
        curveRecords = 0;
        curvePairs = n;
    }
    // Series hold records 1..record with no point for record 0; moving from 8 back to 5 cuts each
    // series to 5 points, and moving from 5 to 8 appends records 6, 7 and 8.
    if (record < curveRecords) {
        for (int l = 1; l <= n; ++l)
            chart->SeriesAt(l - 1).Truncate(static_cast<size_t>(record));
        curveRecords = record;
    } else if (record > curveRecords) {
        AppendCurveRecords(curveRecords + 1, record);
        curveRecords = record;
    }
}

void HistoryBrowser::AppendCurveRecords(int from, int to) {
    const RuntimeState& s = program.state;
    const int n = std::min(s.HistoryPairCount, MaxPairs);
    Chart* chart = program.form.ChartN[6];
    // Built from the first record: room for exactly these; one record at a time the
    // series grow as vectors do.
    if (from == 1) {
        for (int l = 1; l <= n; ++l)
            chart->SeriesAt(l - 1).Reserve(static_cast<size_t>(to));
    }
    for (int k = from; k <= to; ++k) {
        // The capacity rounded down to 10 mAh.
        long long mah = numtext::WholePart(s.HistoryCapacity[k]);
        // With a whole part of 12345 the label reads 12340.
        QString label = QString::number(mah / 10 * 10);
        for (int l = 1; l <= n; ++l) {
            chart::Series& series = chart->SeriesAt(l - 1);
            // Points take the series' colour, which is what CurvesCurrent compares later.
            series.Add(s.HistoryPairVoltage[k][l], label, series.Color());
        }
    }
}

void HistoryBrowser::Timer3Timer() {
    QScrollBar* bar = program.form.ScrollBar[2];
    // The timer stops itself at the maximum; otherwise setValue fires valueChanged, and that shows
    // the next record.
    if (bar->value() == bar->maximum()) {
        program.form.Timer3.stop();
    } else {
        bar->setValue(bar->value() + 1);
    }
}

void HistoryBrowser::PairBoxClick(int pair) {
    bool on = program.form.CheckBox[TForm1::HistoryBoxOfPair(pair)]->isChecked();
    program.form.ChartN[6]->SeriesAt(pair - 1).SetActive(on);
    // The whole record is redrawn because the bars and the average depend on the same active flag.
    ScrollBar2Change();
}

void HistoryBrowser::CheckBox45Click() {
    Chart* chart = program.form.ChartN[6];
    chart->view3D = program.form.CheckBox[45]->isChecked();
    chart->MarkDirty();
}
