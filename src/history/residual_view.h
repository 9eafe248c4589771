#pragma once

#include "app/runtime_state.h"

class Program;

// The residual rule for record `r` and pair `k` down to the voltage `u`: while the pair
// is above u its residual follows the capacity of the record; at or below u it keeps the
// residual of the record before (record 0 has none before it and keeps its own).
// u is taken as a 32-bit float like the voltages, so a voltage that reads exactly as the
// text of u counts as reached.
inline void ApplyResidualRule(RuntimeState& s, int r, int k, float u) {
    if (u < s.HistoryPairVoltage[r][k]) {
        s.HistoryPairResidual[r][k] = s.HistoryCapacity[r];
    } else if (r >= 1) {
        s.HistoryPairResidual[r][k] = s.HistoryPairResidual[r - 1][k];
    }
}

// Records 1..lastRecord, pairs 1..HistoryPairCount, in record order.
void RecomputeResiduals(RuntimeState& s, int lastRecord, float u);

// The two views of the history pair chart (voltages or residual capacities), the
// residual axis range and the residual voltage field.
class ResidualView {
  public:
    explicit ResidualView(Program& program);

    // False in the earlier edition, which has neither the view nor its controls.
    bool Exists() const;
    // The pair chart shows residual capacities (its axis is then in mAh).
    bool Shown() const;

    void RadioButton3Click();
    void RadioButton4Click();
    void Edit27Change();
    void Edit28Change();
    void Edit29Change();

  private:
    // Bars, value axis, range fields, the "до:" label and the bottom margin of one view.
    void ShowView(bool residual);
    void SetValueAxis(int minimum, int maximum);
    // The residual range: from stays below to; a from at or above to walks down, a to at
    // or below from walks up, each step of 100 being a change of its own.
    void RangeChange(bool fromChanged);

    Program& program;
};
