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
    // The capacity the cycle had reached when the pair was last above U, mAh, as the
    // history page's residual bars show it. None in a charge log.
    std::optional<double> capacity;
    // False when the pair was still above U at the last record: its capacity is at least
    // the figure.
    bool reachedVoltage = true;
    std::optional<double> sharePercent;  // of the pack's median capacity
    double startVoltage = 0;
    double lowestVoltage = 0;
    double endVoltage = 0;
    std::optional<double> resistance;  // mΩ, the median over the current steps
    int resistanceSteps = 0;
    int rank = 0;  // 1 for the most capacity; 0 without capacity
    bool replace = false;
};

struct PackFigures {
    std::vector<PairFigures> pairs;  // pairs 1..n in order
    std::vector<int> byCapacity;     // pair numbers, most capacity first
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
