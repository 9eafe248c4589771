#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "book/book_import.h"
#include "report/pair_figures.h"

class QObject;

namespace book {

// What an import of many logs came to.
struct ImportSummary {
    int total = 0;     // logs asked for
    int done = 0;      // logs handled before the end or «Отмена»
    int recorded = 0;  // new to the book, or recorded again because the log changed
    int skipped = 0;   // already in the book with the same size and time
    std::vector<ImportOutcome> failed;
    bool cancelled = false;
    QString bookProblem;  // the book could not be opened at all
};

// The summary as the window shows it: how many were recorded and skipped, and each log
// that failed by its name with the loader's or the book's message.
QString SummaryText(const ImportSummary& summary);

// Imports logs into the book on a thread of its own, with a connection of its own, so the
// window stays responsive however many logs there are and however long the loader takes
// over each. Its reports run on `context`'s thread, which must outlive the import's
// thread (the owner that ends the import in its destructor does); they may come after
// the object is gone, never after `context` is.
class FolderImport {
  public:
    struct Reports {
        std::function<void(int done, int total)> progress;  // after each log
        std::function<void(const ImportSummary&)> finished;
    };
    // Starts at once.
    FolderImport(const QString& bookPath, QStringList logs, const report::Thresholds& thresholds,
                 std::optional<qint64> packId, QObject* context, Reports reports);
    // Stops after the log being imported and waits for that.
    ~FolderImport();
    FolderImport(const FolderImport&) = delete;
    FolderImport& operator=(const FolderImport&) = delete;

    // Stops after the log being imported; the summary says how far it came.
    void Cancel() { shared->cancelled = true; }
    // Until the summary has been reported.
    bool Running() const { return shared->running; }

  private:
    // What the reports still queued need when this object is gone.
    struct Shared {
        Reports reports;
        std::atomic<bool> cancelled = false;
        std::atomic<bool> running = true;
    };
    static void Work(const std::shared_ptr<Shared>& shared, QObject* context,
                     const QString& bookPath, const QStringList& logs,
                     const report::Thresholds& thresholds, std::optional<qint64> packId);

    std::shared_ptr<Shared> shared;
    std::thread worker;
};

}  // namespace book
