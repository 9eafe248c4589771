#pragma once

#include <optional>
#include <vector>

#include "report/report_log.h"

namespace report {

// What a pair is judged by. The two replacement thresholds are the user's settings.
struct Thresholds {
    double residualVoltage = 13;    // V: capacity is counted down to it
    double capacityShare = 85;      // % of the pack's median capacity, below it: replace
    double resistanceFactor = 1.5;  // times the pack's median resistance, above it: replace
};

struct PairFigures {
    int pair = 0;
    // The charge moved when the pair first read U or less under load (a current of at
    // least StepAmps), mAh: a pair that recovers after a halt keeps the figure at which
    // it gave out. Without such a record, the charge of the last record. None in a charge
    // log. (The history page's residual bars keep their own rule: the last record above U.)
    std::optional<double> capacity;
    // False when no record under load found the pair at or below U: its capacity is at
    // least the figure.
    bool reachedVoltage = true;
    // It came down to U from above: its capacity was measured. A pair at or below U from
    // the first record has 0, which says nothing of it.
    bool cameDownToVoltage = false;
    // Of the pack's median capacity; none when the capacities are not compared.
    std::optional<double> sharePercent;
    double startVoltage = 0;
    double lowestVoltage = 0;
    double endVoltage = 0;
    std::optional<double> resistance;  // mΩ, the median over the current steps
    int resistanceSteps = 0;
    int rank = 0;  // 1 for the most capacity; 0 when the capacities are not compared
    // Why to replace the pair: its share as shown (rounded to ShareDecimals) below the
    // threshold, its resistance as shown above the pack's limit.
    bool lowCapacity = false;
    bool highResistance = false;
    bool replace = false;  // either of them
};

// The decimals the share and the resistance are shown with; the verdict compares the
// figures so rounded, so that a figure shown never contradicts it.
inline constexpr int ShareDecimals = 1;
inline constexpr int ResistanceDecimals = 1;

struct PackFigures {
    std::vector<PairFigures> pairs;  // pairs 1..n in order
    std::vector<int> byCapacity;     // pair numbers, most capacity first; empty when not compared
    // Pairs that came down to U under load. When fewer than half of them did (a short
    // discharge, a U above the pack), the capacities are not compared: no median, share,
    // rank or capacity verdict; the resistance alone decides, as in a charge log.
    int reachedCount = 0;
    bool capacityCompared = false;
    std::vector<int> toReplace;
    std::optional<double> medianCapacity;
    std::optional<double> medianResistance;
    double lastCapacity = 0;  // "Q=" of the last record, mAh
    double hours = 0;         // time under current, from the charge moved and the current
    std::optional<double> highestTemperature;
    int logSteps = 0;   // current steps of at least 1 A between two records of the log
    int liveSteps = 0;  // steps measured live at the starts and resumes
};

// A step of at least this many amperes between two records measures a resistance.
inline constexpr double StepAmps = 1.0;

PackFigures ComputeFigures(const LoadedLog& log, const Thresholds& thresholds);

// The median of `values`; none when empty.
std::optional<double> Median(std::vector<double> values);

}  // namespace report
