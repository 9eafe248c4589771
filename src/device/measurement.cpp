/*
 * Turns each identification line into live state and bars. MeasurementStep runs pair voltages, the
 * average, temperatures, ACC and total, capacity and current in that order; each step writes
 * RuntimeState and adds bars to Chart1, Chart2 or Chart4. It stops at the first value that did not
 * convert. Only a line taken whole reaches StartButtons and LineArrived, which shifts the
 * two-entry arrival history read by LastLineAt, CoveredMilliseconds, LastLineTime and
 * ModelArriving. Chart4's single series is rebuilt per line as the total, capacity and current
 * bars, and KeepOnlyTotalBar relies on the total bar coming first.
 */
#include "device/measurement.h"

#include <algorithm>
#include <optional>

#include "app/program.h"
#include "formats/device_line.h"
#include "platform/numtext/numtext.h"

using Field = formats::DeviceLine::Field;

namespace {

const QColor Lime(0, 255, 0);
const QColor Red(255, 0, 0);
const QColor Blue(0, 0, 255);
const QColor Yellow(255, 255, 0);
const QColor Orange(255, 128, 0);
const char* InternalSensorNote = "Используется внутренний датчик тока";
// Prefix of the total bar's label; KeepOnlyTotalBar recognises the kept bar by it.
const char* TotalLabel = "Uобщ=";

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

Measurement::Measurement(Program& program) : program(program) {}

void Measurement::ClearLiveBars() {
    for (Chart* chart : {program.form.Chart1(), program.form.Chart2(), program.form.Chart4()}) {
        for (int i = 0; i < chart->SeriesCount(); ++i)
            chart->SeriesAt(i).Clear();
    }
}

bool Measurement::MeasurementStep(const formats::DeviceLine& line) {
    double sum = 0;
    // Pair voltages that each fit single precision may still add up beyond it.
    if (!PairVoltages(line, sum) || !numtext::FitSingle(sum))
        return false;
    RuntimeState& s = program.state;
    // With no pair counting toward the total there is no average to draw; 0 stands in.
    s.AveragePairVoltage = s.TotalPairCount > 0 ? static_cast<float>(sum / s.TotalPairCount) : 0.0f;
    // Added after the pair bars, so the average bar comes last in the series. PairVoltages colours
    // this line's bars against the average left by the previous line, because the new average is
    // stored only after it runs.
    program.form.Chart1()->SeriesAt(0).Add(s.AveragePairVoltage, "сред.", Blue);
    if (!Temperatures(line) || !TotalVoltage(line, sum))
        return false;
    // TotalVoltage has just cleared the series or kept only its total bar, so the capacity bar
    // lands second and the current bar third.
    CapacityBar();
    if (!Current(line))
        return false;
    StartButtons();
    LineArrived();
    return true;
}

void Measurement::LineArrived() {
    // Shifting drops the older entry; after the first line only arrivals[1] is set.
    arrivals[0] = arrivals[1];
    arrivals[1] =
        Arrival{program.options.clock(), QDateTime::currentDateTime(), program.state.EcuModel};
}

std::optional<Measurement::Clock::time_point> Measurement::LastLineAt() const {
    if (!arrivals[1])
        return std::nullopt;
    return arrivals[1]->at;
}

// Example: lines at 0 and 600 ms, span 0 to 2000 ms. The pieces 0–1000 and 600–1600 add to 2000,
// and their overlap of 400 comes off, giving 1600. A missing arrival gives the empty piece {from,
// from}; a piece cut to nothing counts 0, and so does a negative overlap.
long double Measurement::CoveredMilliseconds(Clock::time_point from, Clock::time_point to) const {
    using Ms = std::chrono::duration<long double, std::milli>;
    // The second after each of the last two lines, cut to the span; they may overlap.
    std::array<std::pair<Clock::time_point, Clock::time_point>, 2> pieces;
    long double covered = 0;
    for (size_t i = 0; i < arrivals.size(); ++i) {
        pieces[i] = {from, from};
        if (arrivals[i]) {
            pieces[i] = {std::max(from, arrivals[i]->at),
                         std::min(to, arrivals[i]->at + LineCovers)};
        }
        covered += std::max(0.0L, Ms(pieces[i].second - pieces[i].first).count());
    }
    const auto overlap =
        std::min(pieces[0].second, pieces[1].second) - std::max(pieces[0].first, pieces[1].first);
    return covered - std::max(0.0L, Ms(overlap).count());
}

QDateTime Measurement::LastLineTime() const {
    return arrivals[1] ? arrivals[1]->wall : QDateTime::currentDateTime();
}

bool Measurement::ModelArriving(int model) const {
    // arrivals[0] is set only once two lines have come, so arrivals[1] is then set too.
    if (!arrivals[0] || arrivals[0]->model != model || arrivals[1]->model != model)
        return false;
    return program.options.clock() - arrivals[0]->at <= ArrivingWithin;
}

bool Measurement::PairVoltages(const formats::DeviceLine& line, double& sum) {
    RuntimeState& s = program.state;
    chart::Series& bars = program.form.Chart1()->SeriesAt(0);
    bars.Clear();
    // The bars run from the highest pair down, the Prius's too, whose fields the line
    // reader has already turned round.
    for (int pair = std::min(s.PairCount, MaxPairs); pair >= 1; --pair) {
        if (line.StoppedAt(Field::Pair, pair))
            return false;
        // A pair absent from the line keeps its previous voltage, which is drawn and summed again.
        if (line.pairVoltage[pair])
            s.PairVoltage[pair] = *line.pairVoltage[pair];
        float v = s.PairVoltage[pair];
        if (s.PairShownLive[pair]) {
            // Example: average 1.30 V, margin 0.05 V. A pair at 1.24 V gives 0.01, above the
            // tolerance, so it is red; one at 1.25 V gives about 0, so it stays lime.
            bool weak = double(s.AveragePairVoltage) - v - s.BelowAverageMargin > MarginTolerance;
            bars.Add(v, QString::number(pair), weak ? Red : Lime);
        }
        if (s.PairInTotal[pair])
            sum += v;
    }
    return true;
}

bool Measurement::Temperatures(const formats::DeviceLine& line) {
    RuntimeState& s = program.state;
    chart::Series& bars = program.form.Chart2()->SeriesAt(0);
    bars.Clear();
    for (int k = 1; k <= s.SensorCount && k <= MaxSensors; ++k) {
        if (line.StoppedAt(Field::Sensor, k))
            return false;
        // Unlike a pair, a sensor absent from the line gets no bar and keeps its stored
        // temperature.
        if (!line.temperature[k])
            continue;
        s.SensorTemperature[k] = *line.temperature[k];
        bars.Add(s.SensorTemperature[k], QString::number(k), Blue);
    }
    return true;
}

bool Measurement::TotalVoltage(const formats::DeviceLine& line, double sum) {
    RuntimeState& s = program.state;
    chart::Series& bars = program.form.Chart4()->SeriesAt(0);
    if (line.StoppedAt(Field::Acc))
        return false;
    // Without ACC, s.AccVoltage and s.TotalVoltage keep their last values and this line's sum is
    // not stored.
    if (!line.acc) {
        KeepOnlyTotalBar(bars);
        return true;
    }
    s.AccVoltage = *line.acc;
    bars.Clear();
    s.TotalVoltage = static_cast<float>(sum);
    // The bar height is scaled: a 200 V total is drawn 10 high, while the label shows the full
    // value with two decimals.
    bars.Add(s.TotalVoltage * 0.05,
             Text(TotalLabel + numtext::FormatFixed(s.TotalVoltage, 2) + "В"), Yellow);
    return true;
}

void Measurement::KeepOnlyTotalBar(chart::Series& bars) {
    // A line without ACC keeps the total bar of the last line that had it; the capacity
    // and current bars after it are drawn afresh, so the chart never holds more than its
    // three bars.
    std::optional<chart::Point> total;
    if (!bars.Points().empty() && bars.Points()[0].label.startsWith(TotalLabel))
        total = bars.Points()[0];
    bars.Clear();
    if (total)
        bars.Add(total->value, total->label, total->color);
}

void Measurement::CapacityBar() {
    const RuntimeState& s = program.state;
    // Enough precision that 10000 mAh and more still read as whole numbers.
    std::string mah = numtext::FormatFixed(s.CapacityMah, 0, 15);
    // Example: 6500 mAh draws a bar about 15.0 high.
    program.form.Chart4()->SeriesAt(0).Add(s.CapacityMah / 433.0, Text("Q=" + mah + "мАч"), Orange);
}

bool Measurement::Current(const formats::DeviceLine& line) {
    RuntimeState& s = program.state;
    if (line.StoppedAt(Field::Current))
        return false;
    if (!line.current)
        return true;
    // The offset is applied before the range check, so a reading that overflows single precision
    // once corrected stops the step.
    auto current = numtext::FitSingle(double(*line.current) + s.CurrentOffset);
    if (!current)
        return false;
    s.PackCurrent = *current;
    // Zero tracking: an idle reading near zero is the sensor's offset.
    if (s.PackCurrent != 0 && s.CycleMode == 0 && s.CycleSeconds > 2 && s.PackCurrent > -2 &&
        s.PackCurrent < 2) {
        // Each qualifying line removes a quarter of the residual. A raw 0.8 A with offset 0 sets
        // the offset to -0.2; the next line then reads 0.6 A and sets -0.35, closing in on the raw
        // value.
        s.CurrentOffset = static_cast<float>(s.CurrentOffset - 0.25 * s.PackCurrent);
    }
    QLabel* message = program.form.Label[16];
    // Checked before the sign is dropped, so only a positive reading above 30 A is replaced by
    // s.InternalCurrent. The note is written only into an empty label and cleared only while the
    // label still holds exactly this note.
    if (s.PackCurrent > 30) {
        if (message->text().trimmed().isEmpty())
            message->setText(InternalSensorNote);
        s.PackCurrent = s.InternalCurrent;
    } else if (message->text() == InternalSensorNote) {
        message->setText("");
    }
    // Stored and drawn as a magnitude from here on.
    if (s.PackCurrent < 0)
        s.PackCurrent = -s.PackCurrent;
    program.form.Chart4()->SeriesAt(0).Add(
        s.PackCurrent, Text("I=" + numtext::FormatFixed(s.PackCurrent, 1) + "A"), Blue);
    return true;
}

void Measurement::StartButtons() {
    const RuntimeState& s = program.state;
    // Buttons 2 and 4 are disabled only while no cycle runs and at least 0.1 A flows.
    bool idleCurrent = s.PackCurrent >= 0.1f && s.CycleMode == 0;
    program.form.Button[2]->setEnabled(!idleCurrent);
    program.form.Button[4]->setEnabled(!idleCurrent);
}
