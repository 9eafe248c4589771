#pragma once

class Program;

// The stop thresholds on the settings page and the total-voltage thresholds they imply.
class StopSettings {
  public:
    explicit StopSettings(Program& program);

    // Recounts the pairs of the total and rewrites both total thresholds from their
    // per-element voltage and multiplier. False when one of those fields does not hold a
    // number; nothing is changed then.
    bool RecomputeTotalThresholds();

  private:
    Program& program;
};
