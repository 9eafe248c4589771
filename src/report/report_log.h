#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "formats/cycle_log_format.h"

namespace report {

enum class CycleKind { Discharge, Charge };

// One measurement of the log: a data line that held "Q=", the current and the voltage of
// every pair its header names.
struct Measurement {
    int line = 0;                                               // 1-based, in the log
    float capacity = 0;                                         // mAh
    float current = 0;                                          // A
    std::array<float, formats::LogMaxPairs + 1> pairVoltage{};  // V, by pair 1..pairCount
    std::array<std::optional<float>, formats::LogMaxSensors + 1> temperature{};  // °C, 1..7
};

// A cycle log read for its report by the log reader the history page uses, with the files
// kept beside it: the live resistance steps (".ir") and the cycle journal (".events").
struct LoadedLog {
    QString path;
    // Empty when the log gave a report; else why not, in Russian (without the log's name,
    // which whoever shows it puts in front).
    QString error;
    // What the report must say about its input: lines left out and why.
    QStringList warnings;

    // The measurements, in file order.
    std::vector<Measurement> records;
    int pairCount = 0;
    int sensorCount = 0;
    QString model;
    CycleKind kind = CycleKind::Discharge;
    QDateTime start;  // invalid when the header holds no time
    // Per pair 1..20, the resistance of each live current step, mΩ.
    std::array<std::vector<double>, formats::LogMaxPairs + 1> liveResistance;
    // The cycle journal's lines as they stand, the last ones when there are many.
    QStringList events;
    // All lines of the journal, those left out of `events` too.
    long long eventTotal = 0;
};

LoadedLog LoadLog(const QString& path);

// The file beside `logPath` (or in `folder`, when given) with the log's name and
// `suffix` (".pdf", ".ir") in place of ".log".
QString SiblingPath(const QString& logPath, const QString& suffix, const QString& folder = {});

// One line of the ".ir" file: "k=mΩ" with one decimal in the locale's separator, CR LF.
std::string ResistanceLine(int pair, double milliohms);

// The journal keeps no more lines than this in memory; the report shows the last ones.
inline constexpr int KeptEventLines = 200;
// A cycle writes a few steps of at most 20 lines; a file beyond this is not one of them.
inline constexpr int KeptResistanceLines = 100000;

}  // namespace report
