#pragma once

namespace chart {
class Series;
}

class Program;

// The measurement step run on every identification line: pair voltages, average,
// temperatures, ACC, total voltage, capacity and current, the three live bar charts, and
// whether discharge and charge may be started.
class Measurement {
  public:
    explicit Measurement(Program& program);

    // Stops at a value that does not convert and answers false; what was done for the
    // line stays done.
    bool MeasurementStep();
    // Empties the bar series of Chart1, Chart2 and Chart4.
    void ClearLiveBars();

    // A pair is drawn red when it is more than the margin below the average. Differences
    // within this tolerance (far below the device's 10 mV resolution) count as equal, so
    // a pair exactly at the margin is not turned red by single-precision rounding.
    static constexpr double MarginTolerance = 1e-4;

  private:
    bool PairVoltages(double& sum);
    bool Temperatures();
    bool TotalVoltage(double sum);
    void KeepOnlyTotalBar(chart::Series& bars);
    void CapacityBar();
    bool Current();
    void StartButtons();

    Program& program;
};
