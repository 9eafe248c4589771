#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "history/line_file.h"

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
    // A resumed cycle whose log was closed under it (the port went away) goes on in the
    // same file: opened again for appending, or created anew with its header if gone.
    void ReopenCycleLog();
    void CloseCycleLog();

    // "Q=... I=... ACC=... V1=... T1=... s=... " and CR LF, from the state as it stands.
    std::string DataLine() const;
    // The folder the logs go to: the program's own when it runs from its build folder,
    // "Vandrel" in the user's documents when it is installed; shown in the tooltip of the
    // log panel.
    QString Folder() const;

    // Why the log's lines cannot be written; empty while they can.
    const QString& Failure() const { return logFailure; }
    // Panel 3 also says when the lines of the cycle's journal cannot be written.
    void ShowJournalState(const QString& failure);

  private:
    void ChartPoints();
    // With the port closed and no cycle running a tick only counts the time: it then
    // comes every 200 ms and counts two samples, so it wakes the program together with
    // the supervisor tick instead of once more in between. The next tick after a port
    // opens or a cycle starts goes back to one sample every 100 ms.
    void PaceTicks();
    // Milliseconds of current this tick stands for: the real time since the previous
    // tick, at most a second; the first tick counts its nominal 100 ms.
    long double TickMilliseconds();
    bool OpenForAppend();
    // The header goes before the first data line, also when its first write failed.
    bool WriteLine(const std::string& line);
    // `line` whole at the end of the file, or nothing: a short write is cut back.
    bool WriteWhole(const std::string& line);
    // Panel 3 names the log, with the reason while its lines cannot be written; the
    // journal hears when that changes.
    void ShowWriteState(const QString& failure);
    void ShowPanel();

    static constexpr int SampleMs = 100;

    Program& program;
    int samplesPerTick = 1;
    LineFile file;
    std::optional<std::chrono::steady_clock::time_point> previousTick;
    std::string header;  // of the current cycle's log; empty before the first
    bool headerWritten = false;
    QString shownName;
    QString logFailure;
    QString journalFailure;
    std::optional<QString> shownText;
};
