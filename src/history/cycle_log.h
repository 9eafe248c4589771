#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/edition.h"
#include "cycle/unfinished_cycle.h"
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
    // The log of a cycle the program did not see to its end becomes the current one, to
    // go on after its last whole record (a tail of zero bytes or a torn line is cut off),
    // the capacity taken from that record.
    void TakeUpCycleLog(const UnfinishedCycle& cycle);
    // The word a log's header names the ECU model with ("Prius"); empty for none.
    static QString HeaderModelWord(int ecuModel, Edition edition);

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
    // Panel 3 names the pack the cycle is recorded under in the pack book; empty for none.
    void ShowPack(const QString& label);
    // Panel 3 says how many of the book's records wait for its server; 0 for none.
    void ShowBookWaiting(int count);

  private:
    void ChartPoints();
    // With the port closed and no cycle running a tick only counts the time: it then
    // comes every 200 ms and counts two samples, so it wakes the program together with
    // the supervisor tick instead of once more in between. The next tick after a port
    // opens or a cycle starts goes back to one sample every 100 ms.
    void PaceTicks();
    // The real time since the previous tick (the first tick counts its nominal 100 ms),
    // and the part of it that arriving measurement lines vouch for: the milliseconds of
    // current the tick counts.
    struct TickSpan {
        long double elapsed = 0;
        long double covered = 0;
    };
    TickSpan TickMilliseconds(std::chrono::steady_clock::time_point now);
    // Time not counted while a cycle ran without lines; the journal hears of it when
    // lines come again or the cycle stops running.
    void NoteUncounted(const TickSpan& span);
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
    // Shorter gaps are the timer's and the line's own jitter.
    static constexpr long double MinReportedGapMs = 500;

    Program& program;
    int samplesPerTick = 1;
    LineFile file;
    std::optional<std::chrono::steady_clock::time_point> previousTick;
    long double uncountedMs = 0;
    std::string header;  // of the current cycle's log; empty before the first
    bool headerWritten = false;
    QString shownName;
    QString logFailure;
    QString journalFailure;
    QString packLabel;
    int bookWaiting = 0;
    std::optional<QString> shownText;
};
