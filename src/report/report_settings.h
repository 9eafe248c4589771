#pragma once

#include "report/pair_figures.h"
#include "report/report_table.h"

namespace report {

// The two replacement thresholds, kept between runs with the user's settings (the
// defaults until the user changes them); U is the caller's.
Thresholds StoredThresholds(double residualVoltage);
void StoreThresholds(const Thresholds& thresholds);

// The shop's name and the technician every report names, set once on the settings page;
// empty until then.
Heading StoredShop();
void StoreShop(const QString& shop, const QString& technician);

}  // namespace report
