/*
 * Measures each pair's internal resistance from the current step that follows CycleStarted.
 * CycleStarted takes a baseline of pair voltages and pack current. MeasurementTaken, run once per
 * measured line, waits for the current to jump by at least report::StepAmps and then settle.
 * Measure then divides each pair's voltage change by the current change. The results are appended
 * to a .ir file beside the cycle's log and listed in the chart's tool tip.
 */
#include "device/live_resistance.h"

#include <QTime>
#include <cmath>

#include "app/program.h"
#include "history/line_file.h"
#include "report/pair_figures.h"
#include "report/report_log.h"
#include "report/report_table.h"

LiveResistance::LiveResistance(Program& program) : program(program) {
    if (program.options.edition == Edition::Earlier)
        return;
    program.form.Chart1()->setToolTip(
        "Внутреннее сопротивление пар измеряется при каждом пуске разряда или заряда");
}

void LiveResistance::CycleStarted() {
    // The earlier edition measures no resistance.
    if (program.options.edition == Edition::Earlier)
        return;
    const RuntimeState& s = program.state;
    // Each start begins a new measurement and drops any measurement still under way.
    phase = Phase::BeforeRise;
    startedAt = clock();
    beforeVolts = s.PairVoltage;
    beforeAmps = s.PackCurrent;
}

void LiveResistance::MeasurementTaken() {
    if (phase == Phase::Idle)
        return;
    const RuntimeState& s = program.state;
    Clock::time_point now = clock();
    // A paused or stopped cycle (mode 0), or no settled step within GiveUpAfter, abandons the
    // measurement with no result.
    if (s.CycleMode == 0 || now - startedAt > GiveUpAfter) {
        phase = Phase::Idle;  // paused, stopped, or no step came
        return;
    }
    float amps = s.PackCurrent;
    if (phase == Phase::BeforeRise) {
        // While the current stays within StepAmps of the baseline, the baseline follows each line,
        // so the values subtracted later come from the last line before the rise.
        if (std::fabs(double(amps) - beforeAmps) < report::StepAmps) {
            beforeVolts = s.PairVoltage;  // still the line before the rise
            beforeAmps = amps;
            return;
        }
        phase = Phase::Settling;
        level = amps;
        settlingSince = now;
        return;
    }
    // A current that moves more than SettleBand times the level restarts the settling wait from
    // the new level.
    if (std::fabs(double(amps) - level) > SettleBand * std::fabs(level)) {
        level = amps;
        settlingSince = now;
        return;
    }
    if (now - settlingSince >= SettleTime)
        Measure();
}

void LiveResistance::Measure() {
    const RuntimeState& s = program.state;
    phase = Phase::Idle;
    stepAmps = double(s.PackCurrent) - beforeAmps;
    // A step that has fallen back under StepAmps gives no result, and the previous tool tip stays.
    if (std::fabs(stepAmps) < report::StepAmps)
        return;
    latest = {};
    for (int k = 1; k <= s.PairCount && k <= MaxPairs; ++k) {
        double volts = double(s.PairVoltage[k]) - beforeVolts[k];
        // Results are in milliohms: 0.05 V over a 10 A step gives 5 mΩ. The absolute value makes
        // charge and discharge steps alike, and pairs above PairCount stay empty after the reset.
        latest[k] = std::fabs(volts / stepAmps) * 1000;
    }
    WriteFile();
    ShowTip();
}

void LiveResistance::WriteFile() {
    const RuntimeState& s = program.state;
    fileProblem.clear();
    // Only beside a log that this cycle writes.
    if (s.LogFileHandle <= 0)
        return;
    LineFile file(&program.diskRoom);
    QString path = report::SiblingPath(QString::fromStdString(s.LogFileName), ".ir");
    // The step's lines in one write: a full disk leaves no step with some pairs only.
    std::string step;
    for (int k = 1; k <= s.PairCount && k <= MaxPairs; ++k)
        step += report::ResistanceLine(k, *latest[k]);
    if (!file.OpenForAppend(path) || !file.WriteWhole(step))
        fileProblem = file.Failure();
}

void LiveResistance::ShowTip() {
    QStringList lines{QString("Внутреннее сопротивление пар, мОм (ступень тока %1 A в %2):")
                          .arg(report::Number(std::fabs(stepAmps), 1),
                               QTime::currentTime().toString("HH:mm:ss"))};
    for (int k = 1; k <= MaxPairs; ++k) {
        // Only pairs with a value are listed, so the pair count of the last measurement sets the
        // lines.
        if (latest[k])
            lines << QString("%1: %2").arg(k).arg(report::Number(*latest[k], 1));
    }
    if (!fileProblem.isEmpty())
        lines << "В файл .ir не записано: " + fileProblem;
    program.form.Chart1()->setToolTip(lines.join('\n'));
}
