#pragma once

#include <QDateTime>
#include <array>
#include <chrono>
#include <optional>

namespace chart {
class Series;
}
namespace formats {
struct DeviceLine;
}

class Program;

// The measurement step run on every identification line: pair voltages, average,
// temperatures, ACC, total voltage, capacity and current, the three live bar charts, and
// whether discharge and charge may be started.
class Measurement {
  public:
    explicit Measurement(Program& program);

    // The values of an identification line as the line reader took them. Stops at a value
    // that did not convert and answers false; what was done for the line stays done.
    bool MeasurementStep(const formats::DeviceLine& line);
    // Empties the bar series of Chart1, Chart2 and Chart4.
    void ClearLiveBars();

    using Clock = std::chrono::steady_clock;
    // The analyzer drops its load a second after the commands stop, so a measurement line
    // vouches for the current it shows until a second after it arrived, and no longer.
    static constexpr std::chrono::milliseconds LineCovers{1000};
    // When the last measurement line was taken whole (the program's clock), if ever.
    std::optional<Clock::time_point> LastLineAt() const;
    // Of the time from `from` to `to`, the milliseconds the last lines vouch for.
    long double CoveredMilliseconds(Clock::time_point from, Clock::time_point to) const;
    // The same moment on the wall clock, for the journal; now when no line came yet.
    QDateTime LastLineTime() const;
    // A measurement line was taken whole: the step calls it at its end. Tests and benches
    // that set the values by hand and drive the tick themselves call it for each line they
    // stand in for.
    void LineArrived();
    // Lines are arriving now: the last two identified `model`, the earlier of them
    // within the last two seconds, so values left from a link gone silent do not count.
    bool ModelArriving(int model) const;

    // A pair is drawn red when it is more than the margin below the average. Differences
    // within this tolerance (far below the device's 10 mV resolution) count as equal, so
    // a pair exactly at the margin is not turned red by single-precision rounding.
    static constexpr double MarginTolerance = 1e-4;

  private:
    bool PairVoltages(const formats::DeviceLine& line, double& sum);
    bool Temperatures(const formats::DeviceLine& line);
    bool TotalVoltage(const formats::DeviceLine& line, double sum);
    void KeepOnlyTotalBar(chart::Series& bars);
    void CapacityBar();
    bool Current(const formats::DeviceLine& line);
    void StartButtons();

    struct Arrival {
        Clock::time_point at;
        QDateTime wall;
        int model = 0;
    };
    static constexpr std::chrono::milliseconds ArrivingWithin{2000};

    Program& program;
    // The last two lines taken, the latest last.
    std::array<std::optional<Arrival>, 2> arrivals;
};
