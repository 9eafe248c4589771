#pragma once

#include <QString>
#include <string>
#include <vector>

#include "support/report_fixture.h"

// A hand-written discharge of 10 pairs whose figures are known: a rest record at 14 V,
// a 5 A step to a record at 10 mAh where every pair reads 13,6 V, then the records at
// `charges` mAh. A pair reads 13,6 V while the charge is below its capacity
// `capacities[k - 1]` and 12,9 V from there on, so its capacity to 13 V is the charge at
// which it gives out (one of `charges`); pair 2 reads `pair2Drop` lower throughout, which
// raises its resistance from 80 mΩ (0,4 V / 5 A) by `pair2Drop` / 5 A.
inline std::string KnownDischarge(const std::string& header, const std::vector<int>& capacities,
                                  const std::vector<int>& charges, double pair2Drop = 0) {
    std::vector<HandRecord> records{{0, 0.0, 14.0, {}}};
    std::vector<int> loaded{10};
    loaded.insert(loaded.end(), charges.begin(), charges.end());
    for (int q : loaded) {
        std::vector<double> pairs;
        for (size_t k = 0; k < capacities.size(); ++k) {
            double v = q < capacities[k] ? 13.6 : 12.9;
            pairs.push_back(k == 1 ? v - pair2Drop : v);
        }
        records.push_back({q, 5.0, 12.9, pairs});
    }
    return HandLog(header, records);
}
