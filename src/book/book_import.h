#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "book/book_store.h"
#include "report/pair_figures.h"

namespace book {

// The book's rows of a cycle's figures: the pack report's own, never worked out again.
std::vector<PairRow> PairRows(const report::PackFigures& pack);

// The cycle a loaded log describes, with the figures computed under `thresholds`. A log
// keeps no end time of its own: its file's last change is when its last line came.
Cycle CycleOf(const report::LoadedLog& log, const report::PackFigures& pack,
              const report::Thresholds& thresholds);

struct ImportOutcome {
    enum class Result { Recorded, Updated, Assigned, Skipped, Failed };
    Result result = Result::Failed;
    QString path;
    QString message;           // why it failed, in Russian
    Cycle cycle;               // as recorded (Recorded, Updated)
    bool bookFailure = false;  // the book, not the log, stood in the way
};

// One log into the book: loaded with the program's own loader and its figures computed.
// A log already in the book with the same size and time is skipped (and given the pack
// when it had none); a log that changed since is recorded again.
ImportOutcome ImportLog(Store& store, const QString& path, const report::Thresholds& thresholds,
                        std::optional<qint64> packId);

// The cycle logs in `folder` ("*.log", not its subfolders), by name.
QStringList LogsIn(const QString& folder);

// A log's path as the book keeps it: absolute, links resolved, so one log is one row.
QString BookPath(const QString& path);

}  // namespace book
