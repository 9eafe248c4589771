#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

// A cycle journal's bytes read back: one event a line, "yyyy.MM.dd hh:mm:ss Q=<mAh> <event>"
// and CR LF, in UTF-8. A file that is not one is read only so far: each line cut to
// JournalLineLength characters, and the last JournalKeptLines lines kept, as the end of a
// night is what its reader is after.
namespace formats {

inline constexpr int JournalKeptLines = 10000;
inline constexpr int JournalLineLength = 300;

// One line taken apart; what it does not hold is left unknown.
struct JournalEvent {
    std::optional<QDateTime> time;      // local time, only when the line begins with a valid one
    std::optional<long long> capacity;  // mAh after the time
    QString text;                       // the event; the whole line when it has no time
};
JournalEvent ParseJournalLine(const QString& line);

// Reads a journal in pieces of any size, so a file of any length costs bounded memory.
class JournalReader {
  public:
    void Feed(std::string_view bytes);
    // The lines kept (without their line ends, trimmed, cut), and how many came before.
    QStringList Finish();
    long long LeftOut() const { return total - static_cast<long long>(kept.size()); }
    long long Total() const { return total; }

  private:
    void EndLine();

    std::deque<QString> kept;
    long long total = 0;
    // The first bytes of the line being read; the rest of a long line is not kept.
    std::string line;
    bool open = false;
};

struct JournalRead {
    QStringList lines;
    long long leftOut = 0;
};
JournalRead ParseJournal(std::string_view bytes);

// The journal beside the log at `logPath`: ".events" in place of ".log".
QString JournalPathOf(const QString& logPath);
// The journal beside the log at `logPath`, read in slices so that one of any length takes
// bounded memory; no lines when there is no journal.
JournalRead ReadJournalOf(const QString& logPath);

}  // namespace formats
