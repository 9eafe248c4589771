#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <vector>

#include "book/book_store.h"
#include "platform/files/disk_room.h"
#include "report/report_table.h"

namespace book {

// Two cycles of one pack side by side: the figures the book recorded for each, and the
// swaps made between their starts.
struct Comparison {
    Pack pack;
    Cycle before;
    Cycle after;
    std::vector<PairRow> beforePairs;
    std::vector<PairRow> afterPairs;
    std::vector<Swap> swaps;
    report::Heading shop;  // the shop's name and technician, as every report names them
};

// The pack's two cycles, the swaps between them read from the book, the shop from the
// user's settings.
Comparison Compare(Store& store, const Pack& pack, const Cycle& before, const Cycle& after);

// The per-pair table of the comparison, the same in the PDF and the CSV: the pair, its
// capacity to U before, after and the change, its resistance before, after and the change,
// the donor it came from, and both verdicts.
QStringList CompareHeader(const Comparison& c);
std::vector<QStringList> CompareRows(const Comparison& c);
// "7 ← Донор-1 3 (16.12.2026)"
QString SwapText(const Swap& swap);

// The table as the pack report's CSV: a byte order mark, UTF-8, ";", the locale's
// separator, CR LF.
QByteArray CompareCsv(const Comparison& c);
// One A4 page: the pack, both cycles, the table, grouped bars of capacity and resistance,
// the pairs replaced.
bool WriteComparePdf(QIODevice& device, const Comparison& c);

struct CompareResult {
    QStringList written;
    QString error;
};
// The files WriteComparison writes in `folder`: "<label> до и после.pdf" (and ".csv").
QStringList ComparisonPaths(const Comparison& c, const QString& folder, bool csv);
// Those files, each written whole or not at all; `diskRoom` as the pack report's writer
// takes it.
CompareResult WriteComparison(const Comparison& c, const QString& folder, bool csv, bool replace,
                              DiskRoom* diskRoom = nullptr);

// A name for a file from a label, whatever the label holds: no folder separators, no
// characters a file system refuses, no leading dot.
QString FileNameOf(const QString& label);

}  // namespace book
