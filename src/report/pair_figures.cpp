/*
 * Derives per-pair and pack figures from a loaded cycle log: ComputeFigures gathers the resistance
 * steps, then each pair's voltages and capacity, then judges capacities and resistances against
 * the pack's medians, marks pairs to replace, ranks by capacity and adds the pack totals. Pairs
 * are numbered from 1, so the step vectors leave slot 0 unused and pack.pairs[k - 1] holds pair k.
 */
#include "report/pair_figures.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/numtext/numtext.h"

namespace report {
namespace {

// Voltages, capacity to U and rank-free figures of one pair.
PairFigures PairVoltages(const LoadedLog& log, int k, double u) {
    PairFigures p;
    p.pair = k;
    p.startVoltage = log.records.front().pairVoltage[k];
    p.endVoltage = log.records.back().pairVoltage[k];
    p.lowestVoltage = p.startVoltage;
    std::optional<double> gaveOut;
    bool wasAbove = false;
    for (const Measurement& r : log.records) {
        float v = r.pairVoltage[k];
        p.lowestVoltage = std::min<double>(p.lowestVoltage, v);
        // At rest (a halt, the first line) a pair reads above its voltage under load.
        bool underLoad = std::fabs(r.current) >= StepAmps;
        // U is narrowed to float so it compares like the stored voltages; a reading equal to U
        // counts as not above.
        bool above = static_cast<float>(u) < v;
        // cameDownToVoltage needs some earlier record above U: under load with U = 13, readings
        // 14, 13.5, 12.9 set it, readings starting at 12.8 do not.
        if (!gaveOut && underLoad && !above) {
            gaveOut = r.capacity;
            p.cameDownToVoltage = wasAbove;
        }
        wasAbove = wasAbove || above;
    }
    // Only a discharge log gets a capacity; in a charge log it stays empty and reachedVoltage
    // keeps its default true.
    if (log.kind == CycleKind::Discharge) {
        p.capacity = gaveOut.value_or(log.records.back().capacity);
        p.reachedVoltage = gaveOut.has_value();
    }
    return p;
}

// `value` as the table shows it with `decimals` decimals, read back.
double Shown(double value, int decimals) {
    // Formatting and parsing back rounds exactly as the table prints, so a threshold compare
    // agrees with the printed figure; if parsing fails the raw value is used.
    std::string text = numtext::FormatFixed(value, decimals, 15);
    return numtext::ParseNumber(text).value_or(value);
}

// Capacities are compared when at least half of the pairs reached U under load.
void CompareCapacities(PackFigures& pack, const Thresholds& thresholds) {
    std::vector<double> capacities;
    for (const PairFigures& p : pack.pairs) {
        if (p.capacity && p.cameDownToVoltage)
            ++pack.reachedCount;
        if (p.capacity)
            capacities.push_back(*p.capacity);
    }
    // At least half: with 7 pairs, a reachedCount of 4 passes (8 ≥ 7) and 3 fails (6 < 7); the
    // median still uses every pair with a capacity, reached or not.
    pack.capacityCompared =
        !capacities.empty() && pack.reachedCount * 2 >= static_cast<int>(pack.pairs.size());
    if (!pack.capacityCompared)
        return;
    pack.medianCapacity = Median(capacities);
    for (PairFigures& p : pack.pairs) {
        // A zero median leaves every share empty, so no pair gets a low-capacity verdict.
        if (p.capacity && *pack.medianCapacity > 0)
            p.sharePercent = *p.capacity / *pack.medianCapacity * 100;
        p.lowCapacity =
            p.sharePercent && Shown(*p.sharePercent, ShareDecimals) < thresholds.capacityShare;
    }
}

// R = |ΔU / ΔI| of every pair at every step of at least StepAmps between two
// consecutive records; the live steps kept beside the log join them.
std::vector<std::vector<double>> StepResistances(const LoadedLog& log, PackFigures& pack) {
    std::vector<std::vector<double>> steps(log.pairCount + 1);
    for (size_t i = 1; i < log.records.size(); ++i) {
        const Measurement &a = log.records[i - 1], &b = log.records[i];
        // Only consecutive records form a step: 0.2 A to 5.2 A with a pair going 13.40 V to 13.28
        // V gives 0.12 / 5 × 1000 = 24 mΩ.
        double amps = std::fabs(double(b.current) - a.current);
        if (amps < StepAmps)
            continue;
        ++pack.logSteps;
        for (int k = 1; k <= log.pairCount; ++k) {
            double volts = std::fabs(double(b.pairVoltage[k]) - a.pairVoltage[k]);
            steps[k].push_back(volts / amps * 1000);
        }
    }
    for (int k = 1; k <= log.pairCount; ++k) {
        const std::vector<double>& live = log.liveResistance[k];
        steps[k].insert(steps[k].end(), live.begin(), live.end());
        pack.liveSteps = std::max(pack.liveSteps, static_cast<int>(live.size()));
    }
    return steps;
}

// Hours under current: each 10 mAh between two records moved at the current of the
// later one (the earlier one when the later reads none).
double HoursUnderCurrent(const LoadedLog& log) {
    double hours = 0;
    for (size_t i = 1; i < log.records.size(); ++i) {
        const Measurement &a = log.records[i - 1], &b = log.records[i];
        // The 0.05 A floor keeps a near-zero reading from inflating the hours; 100 mAh more at 2 A
        // adds 100 / 1000 / 2 = 0.05 h.
        double amps = b.current >= 0.05f ? b.current : a.current;
        double mah = double(b.capacity) - a.capacity;
        if (amps >= 0.05 && mah > 0)
            hours += mah / 1000 / amps;
    }
    return hours;
}

std::optional<double> HighestTemperature(const LoadedLog& log) {
    std::optional<double> highest;
    for (const Measurement& r : log.records) {
        for (int t = 1; t <= log.sensorCount; ++t) {
            const std::optional<float>& degrees = r.temperature[t];
            if (degrees && !std::isnan(*degrees) && (!highest || *degrees > *highest))
                highest = *degrees;
        }
    }
    return highest;
}

void RankByCapacity(PackFigures& pack) {
    for (const PairFigures& p : pack.pairs) {
        if (p.capacity)
            pack.byCapacity.push_back(p.pair);
    }
    // The stable sort keeps equal capacities in pair order, so a tie ranks the lower pair number
    // first.
    std::stable_sort(pack.byCapacity.begin(), pack.byCapacity.end(), [&](int a, int b) {
        return *pack.pairs[a - 1].capacity > *pack.pairs[b - 1].capacity;
    });
    for (size_t i = 0; i < pack.byCapacity.size(); ++i)
        pack.pairs[pack.byCapacity[i] - 1].rank = static_cast<int>(i) + 1;
}

}  // namespace

std::optional<double> Median(std::vector<double> values) {
    if (values.empty())
        return std::nullopt;
    size_t middle = values.size() / 2;
    // nth_element puts the middle value at `middle` with none larger before it, so the lower
    // middle is the largest of those; {4, 1, 3, 2} gives 3 and 2, median 2.5.
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    double upper = values[middle];
    if (values.size() % 2)
        return upper;
    double lower = *std::max_element(values.begin(), values.begin() + middle);
    return (lower + upper) / 2;
}

PackFigures ComputeFigures(const LoadedLog& log, const Thresholds& thresholds) {
    PackFigures pack;
    // An empty log gives all defaults and keeps front() and back() below from reading an empty
    // list.
    if (log.records.empty())
        return pack;
    std::vector<std::vector<double>> steps = StepResistances(log, pack);
    std::vector<double> resistances;
    for (int k = 1; k <= log.pairCount; ++k) {
        PairFigures p = PairVoltages(log, k, thresholds.residualVoltage);
        p.resistance = Median(steps[k]);
        p.resistanceSteps = static_cast<int>(steps[k].size());
        if (p.resistance)
            resistances.push_back(*p.resistance);
        pack.pairs.push_back(p);
    }
    CompareCapacities(pack, thresholds);
    pack.medianResistance = Median(resistances);
    for (PairFigures& p : pack.pairs) {
        // Both sides are rounded to the shown decimals first: a median of 20 with factor 1.5 gives
        // a limit of 30.0, so 30.02 is not high but 30.2 is.
        p.highResistance =
            p.resistance && pack.medianResistance &&
            Shown(*p.resistance, ResistanceDecimals) >
                Shown(*pack.medianResistance * thresholds.resistanceFactor, ResistanceDecimals);
        p.replace = p.lowCapacity || p.highResistance;
        if (p.replace)
            pack.toReplace.push_back(p.pair);
    }
    // Without a capacity comparison every rank stays 0 and byCapacity stays empty.
    if (pack.capacityCompared)
        RankByCapacity(pack);
    pack.lastCapacity = log.records.back().capacity;
    pack.hours = HoursUnderCurrent(log);
    pack.highestTemperature = HighestTemperature(log);
    return pack;
}

}  // namespace report
