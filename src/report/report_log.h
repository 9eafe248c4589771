#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/runtime_state.h"

namespace report {

enum class CycleKind { Discharge, Charge };

// A cycle log read for its report by the program's own log loader, into history arrays
// of its own (the window's stay as the user left them), with the files kept beside it:
// the live resistance steps (".ir") and the cycle journal (".events").
struct LoadedLog {
    QString path;
    // Empty when the log gave a report; else why not, in Russian (without the log's name,
    // which whoever shows it puts in front).
    QString error;
    // What the report must say about its input: lines left out and why.
    QStringList warnings;

    std::unique_ptr<RuntimeState> history;
    // The data records that hold a whole measurement, in file order.
    std::vector<int> records;
    int pairCount = 0;
    int sensorCount = 0;
    QString model;
    CycleKind kind = CycleKind::Discharge;
    QDateTime start;  // invalid when the header holds no time
    // Per pair 1..20, the resistance of each live current step, mΩ.
    std::array<std::vector<double>, MaxPairs + 1> liveResistance;
    // The cycle journal's lines as they stand, the last ones when there are many.
    QStringList events;
    // All lines of the journal, those left out of `events` too.
    long long eventTotal = 0;
};

// `residualVoltage` is only handed to the loader, which works out the history page's
// residuals with it; the report's figures do not depend on them.
LoadedLog LoadLog(const QString& path, double residualVoltage);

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
