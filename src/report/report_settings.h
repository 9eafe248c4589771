#pragma once

#include "report/pair_figures.h"

namespace report {

// The two replacement thresholds, kept between runs with the user's settings (the
// defaults until the user changes them); U is the caller's.
Thresholds StoredThresholds(double residualVoltage);
void StoreThresholds(const Thresholds& thresholds);

}  // namespace report
