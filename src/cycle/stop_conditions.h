#pragma once

#include <QString>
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

  private:
    // The reason of the first limit met, if any.
    std::optional<QString> FirstLimitMet() const;
    bool AllPairsAtLevel() const;
    std::optional<QString> CycleLimit() const;

    Program& program;
};
