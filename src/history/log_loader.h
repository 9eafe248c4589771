#pragma once

#include <QString>
#include <string>

#include "app/edition.h"
#include "app/runtime_state.h"

class Program;
class QIODevice;

// Which history curves are shown and which pair boxes are checked, as the loader reads
// and changes them. Kept apart from the window so that a log parses without one.
struct HistoryPairs {
    PairFlags shown{};
    PairFlags checked{};
};

// What a parse did beyond the history arrays.
struct LogParseResult {
    enum class Outcome { Read, BadValue, LineTooLong, ReadError };
    Outcome outcome = Outcome::Read;
    // The store's last buffer holds a line of the file: it had as many lines as the store
    // holds, or more.
    bool storeFull = false;
    // The file had more lines than the store holds; the rest was not read.
    bool truncated = false;
    bool headerSeen = false;
    // The last header line without its line end, "Akva" shown as "Aqua".
    std::string headerText;
    // For every outcome but Read: the message for the user.
    QString message;
    // The file ends in NUL bytes where the last writes were lost (a power cut): what
    // precedes them is read, and this says so; empty for an end that is whole.
    QString damagedEnd;
};

// Reads `device` into the log line store and parses each line as a record of the history
// arrays (the log's format is read by formats::ParseCycleLog). `residualVoltage` is the text of the
// residual voltage field. The earlier edition knows no NX300h, keeps "Akva" as written and works
// out no residual capacities (`residualVoltage` is then not read).
LogParseResult ParseLog(QIODevice& device, RuntimeState& state, const std::string& residualVoltage,
                        HistoryPairs& pairs, Edition edition = Edition::Current);

// The last record the scroll bar reaches after a parse that left `historyCount` lines.
int LastRecord(const LogParseResult& result, int historyCount);

// The loader's button: asks for a log file, parses it and sets up the history page.
class LogLoader {
  public:
    explicit LogLoader(Program& program);

    void BitBtn1Click();
    // The load itself, for the file at `path`, from opening it to starting the play-back.
    void LoadFile(const QString& path);

  private:
    HistoryPairs PairsFromWindow() const;
    void PairsToWindow(const HistoryPairs& pairs, bool headerSeen);
    void ShowScrollRange(int last);

    Program& program;
};
