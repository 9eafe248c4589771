#pragma once

#include <QIODevice>

#include "report/pair_figures.h"
#include "report/report_table.h"

namespace report {

// The report as one A4 page of PDF: title, summary, the pair table, capacity and
// resistance bars, the cycle's events and a footer. Text stays text, in an embedded
// font. The heading's pack and shop, when given, stand under the title. False when the
// device would not take it.
bool WritePdf(QIODevice& device, const LoadedLog& log, const PackFigures& pack,
              const Thresholds& thresholds, const Heading& heading = {});

// An axis from 0 that holds `highest`: its top and the step of its ticks, both round
// numbers (1, 2, 2.5 or 5 times a power of ten).
struct BarAxis {
    double top = 1;
    double step = 1;
};
BarAxis BarAxisFor(double highest);

// The version the footer names.
const char* ProgramVersion();

}  // namespace report
