/*
 * Decides, for each reading, whether the cycle may go on. With no cycle running,
 * CheckStopConditions only reports whether the ECU model is unchanged. While a cycle runs, a model
 * change goes to the controller's ModelChanged. Otherwise FirstLimitMet checks its limits in a
 * fixed order and the first one met halts the cycle with normal urgency. A halted discharge also
 * ends its report.
 */
#include "cycle/stop_conditions.h"

#include "app/program.h"
#include "platform/numtext/numtext.h"

StopConditions::StopConditions(Program& program) : program(program) {}

bool StopConditions::CheckStopConditions() {
    const RuntimeState& s = program.state;
    if (s.CycleMode == 0)
        return s.PreviousEcuModel == s.EcuModel;
    if (s.PreviousEcuModel != s.EcuModel) {
        program.cycle.ModelChanged();
        return false;
    }
    std::optional<QString> reason = FirstLimitMet(s.CycleMode, s.CycleSeconds);
    if (!reason)
        return true;
    // The mode is read before HaltCycle, so the report call follows the cycle that was running,
    // whatever the halt changes in the state.
    const bool discharge = s.CycleMode == 1;
    program.cycle.HaltCycle(*reason, CycleController::Urgency::Normal);
    if (discharge)
        program.report.DischargeEnded();
    return false;
}

bool StopConditions::AllPairsAtLevel() const {
    const RuntimeState& s = program.state;
    // Every enabled pair is compared with this one level text from the form.
    std::string text = program.form.Edit[30]->text().toStdString();
    for (int i = 1; i <= s.PairCount && i <= MaxPairs; ++i) {
        if (!s.PairStopEnabled[i])
            continue;
        // An unconvertible level makes the whole row not apply.
        std::optional<double> level = numtext::ParseNumber(text);
        if (!level || !(double(s.PairVoltage[i]) <= *level))
            return false;
    }
    // With no enabled pairs the loop passes through, and the result rests only on whether the
    // level text parses. For example, PairCount 0 with the text "3.0" gives true.
    return numtext::ParseNumber(text).has_value();
}

std::optional<QString> StopConditions::LimitMetFor(int mode) const {
    // With seconds at 0, neither current test in CycleLimit can fire, since they need more than 2
    // or 5 seconds. Only the capacity limits remain.
    return FirstLimitMet(mode, 0);
}

std::optional<QString> StopConditions::FirstLimitMet(int mode, uint32_t seconds) const {
    const RuntimeState& s = program.state;
    // The earlier edition has no discharge-all option: the minimum tests always apply.
    const bool dischargeAll =
        program.options.edition != Edition::Earlier && program.form.CheckBox[86]->isChecked();
    // With the discharge-all option on, the per-pair and total minimum tests are skipped. Low
    // voltage then ends a cycle only when every enabled pair is at the level. The maximum tests
    // still apply.
    if (dischargeAll && AllPairsAtLevel())
        return QString("Достигнуто минимальное напряжение на всех парах");
    for (int j = 1; j <= s.PairCount && j <= MaxPairs; ++j) {
        if (!s.PairStopEnabled[j])
            continue;
        if (!dischargeAll && s.PairVoltage[j] <= s.MinPairVoltage) {
            return QString("Достигнуто минимальное напряжение на паре %1").arg(j);
        }
        if (s.PairVoltage[j] >= s.MaxPairVoltage)
            return QString("Достигнуто максимальное напряжение на паре %1").arg(j);
    }
    if (!dischargeAll && s.TotalVoltage <= s.MinTotalVoltage)
        return QString("Достигнуто минимальное общее напряжение");
    if (s.TotalVoltage >= s.MaxTotalVoltage)
        return QString("Достигнуто максмальное общее напряжение");
    for (int k = 1; k <= s.SensorCount && k <= MaxSensors; ++k) {
        if (s.SensorTemperature[k] >= s.MaxTemperature) {
            return QString("Достигнута максмальная температура на датчике %1").arg(k);
        }
        if (auto limit = CycleLimit(mode, seconds))
            return limit;
    }
    return std::nullopt;
}

std::optional<QString> StopConditions::CycleLimit(int mode, uint32_t seconds) const {
    const RuntimeState& s = program.state;
    auto current = [&] {
        return QString::fromStdString(numtext::FormatGeneral(double(s.PackCurrent), 15));
    };
    if (mode == 1 && double(s.CapacityMah) >= s.DischargeLimitMah)
        return QString("Достигнут установленный лимит разряда");
    if (mode == 2 && double(s.CapacityMah) >= s.ChargeLimitMah)
        return QString("Достигнут установленный лимит заряда");
    // A low current only counts after more than 2 seconds of discharge or 5 of charge, at duty
    // level 9 or above. For example, a discharge at 3 seconds and duty 9 with current under the
    // minimum halts, and the message carries the current.
    if (mode == 1 && seconds > 2 && s.DutyLevel >= 9 && s.PackCurrent < s.MinDischargeCurrent) {
        return "Ток разряда меньше минимального " + current();
    }
    if (mode == 2 && seconds > 5 && s.DutyLevel >= 9 && s.PackCurrent < s.MinChargeCurrent) {
        return "Ток заряда меньше минимального" + current();
    }
    return std::nullopt;
}
