#pragma once

#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <optional>

#include "app/runtime_state.h"

class Program;

// Each pair's internal resistance, measured live at every start and resume of a
// discharge or charge: the pair voltages of the last line before the current rises and
// of the first line after it has settled (within 10 % of its level for a second) give
// R = |ΔU / ΔI|. The figures show in the tooltip of the live pair bars and go, one
// "k=mΩ" line per pair, to the ".ir" file beside the cycle's log, which its report reads.
// Between steps a line costs one comparison.
class LiveResistance {
  public:
    using Clock = std::chrono::steady_clock;

    explicit LiveResistance(Program& program);

    // A discharge or charge was started or resumed: the next lines hold its step.
    void CycleStarted();
    // Run after every measurement line that was taken whole.
    void MeasurementTaken();

    // The last step's resistance of each pair, mΩ (slot 0 unused); none before a step.
    const std::array<std::optional<double>, MaxPairs + 1>& Latest() const { return latest; }

    // The time the settling is measured in; tests that feed lines give their own.
    std::function<Clock::time_point()> clock = Clock::now;

    static constexpr double SettleBand = 0.1;
    static constexpr std::chrono::milliseconds SettleTime{1000};
    // A start whose current has not risen, or not settled, by then measures nothing.
    static constexpr std::chrono::milliseconds GiveUpAfter{10000};

  private:
    enum class Phase { Idle, BeforeRise, Settling };

    void Measure();
    void ShowTip();
    void WriteFile();

    Program& program;
    Phase phase = Phase::Idle;
    Clock::time_point startedAt;
    PairFloats beforeVolts{};
    float beforeAmps = 0;
    float level = 0;
    Clock::time_point settlingSince;
    std::array<std::optional<double>, MaxPairs + 1> latest{};
    double stepAmps = 0;
    QString fileProblem;
};
