#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include "formats/journal_format.h"
#include "history/line_file.h"

// What happened during one cycle, in a file beside its log, so that whoever finds the pack
// stopped in the morning can tell when and why: the start, pauses and resumes, a halt and
// its reason, «Стоп», the link lost and back, a resume after a glitch, another ECU model, a
// log that cannot be written, the program closed. One line per event, written whole as the
// log's lines are: "yyyy.mm.dd hh:mm:ss Q=<mAh> <event>" and CR LF, in UTF-8. The log's own
// format stays as other programs read it.
class CycleJournal {
  public:
    // `diskRoom` as for the log: tests make the disk full for both.
    explicit CycleJournal(DiskRoom* diskRoom) : file(diskRoom) {}

    // The journal of the log at `logPath`, made afresh as the log is.
    void Begin(const QString& logPath);
    // The journal of the log at `logPath` goes on after its last whole line.
    void Continue(const QString& logPath);
    void End();
    // From Begin to End, even when the file could not be made.
    bool Open() const { return open; }
    // One event at this moment, with the capacity moved so far.
    void Note(float capacityMah, const QString& event);
    // One event stamped with the moment it happened, when that was earlier.
    void Note(const QDateTime& at, float capacityMah, const QString& event);
    // Told of each event noted while the journal is open, written or not.
    void OnNote(std::function<void(const QDateTime& at, const QString& event)> noted) {
        this->noted = std::move(noted);
    }
    // Why the last line could not be written; empty while lines are written.
    const QString& Failure() const { return file.Failure(); }

  private:
    LineFile file;
    bool open = false;
    std::function<void(const QDateTime&, const QString&)> noted;
};

// Where the journal lies is the readers' rule; its writers name it as they always have.
using formats::JournalPathOf;
// One line of the journal, CR LF included.
std::string JournalLine(const QDateTime& at, float capacityMah, const QString& event);
// The events beside the log at `logPath`, without their line ends; none when there is no
// journal. A long night's journal keeps its end: the last MaxJournalLines lines, each cut to
// MaxJournalLineLength characters; `leftOut`, when given, is set to how many came before.
QStringList ReadJournal(const QString& logPath, long long* leftOut = nullptr);
inline constexpr int MaxJournalLines = formats::JournalKeptLines;
inline constexpr int MaxJournalLineLength = formats::JournalLineLength;
