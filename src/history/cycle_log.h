#pragma once

#include <QFile>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

class Program;

// Capacity accounting, the cycle log file and the live voltage curves. A log line is
// handed to the OS in one write at the end of the file, with no buffering here, so a
// crash or power loss loses at most the line being written.
class CycleLog {
  public:
    enum class Kind { Discharge, Charge };

    explicit CycleLog(Program& program);
    ~CycleLog();

    void Timer2Timer();
    void OpenCycleLog(Kind kind);
    void CloseCycleLog();

    // "Q=... I=... ACC=... V1=... T1=... s=... " and CR LF, from the state as it stands.
    std::string DataLine() const;
    // The folder the logs go to: the program's own.
    QString Folder() const;

  private:
    void ChartPoints();
    // Milliseconds of current this tick stands for: the real time since the previous
    // tick, at most a second; the first tick counts its nominal 100 ms.
    long double TickMilliseconds();

    Program& program;
    std::unique_ptr<QFile> file;
    std::optional<std::chrono::steady_clock::time_point> previousTick;
};
