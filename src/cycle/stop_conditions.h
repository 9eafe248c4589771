#pragma once

#include <QString>
#include <cstdint>
#include <optional>

class Program;

// The ten limits tested after every received line, in their fixed order; the first one
// met halts the cycle with its reason. A new ECU model under a running cycle stops it
// without a word.
class StopConditions {
  public:
    explicit StopConditions(Program& program);
    // True while the cycle may go on (or nothing runs).
    bool CheckStopConditions();
    // The reason of the first limit a cycle of `mode` (1 discharge, 2 charge) would meet
    // right after it starts or resumes, if any.
    std::optional<QString> LimitMetFor(int mode) const;

  private:
    // The reason of the first limit met by a cycle of `mode` that has run `seconds`.
    std::optional<QString> FirstLimitMet(int mode, uint32_t seconds) const;
    bool AllPairsAtLevel() const;
    std::optional<QString> CycleLimit(int mode, uint32_t seconds) const;

    Program& program;
};
