/*
 * Imports a list of logs into the book on a worker thread and reports back on the thread of a
 * given context object. The constructor starts the thread at once, and the thread shares with the
 * object only a reference-counted Shared block holding the callbacks and two flags. Each log goes
 * through ImportLog and is tallied into an ImportSummary, with a queued progress report after each
 * one. A queued finished report clears running and hands over the summary.
 */
#include "book/folder_import.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QObject>

#include "book/book_store.h"

namespace book {

QString SummaryText(const ImportSummary& s) {
    // When the book itself could not be opened, that message replaces the whole summary.
    if (!s.bookProblem.isEmpty())
        return "Журналы не записаны: " + s.bookProblem;
    QStringList lines;
    if (s.cancelled)
        lines << QString("Импорт прерван: обработано %1 из %2 журналов.").arg(s.done).arg(s.total);
    lines << QString("Записано: %1").arg(s.recorded)
          << QString("Пропущено, уже в книге: %1").arg(s.skipped)
          << QString("Не записано: %1").arg(s.failed.size());
    for (const ImportOutcome& f : s.failed)
        lines << QFileInfo(f.path).fileName() + ": " + f.message;
    return lines.join('\n');
}

FolderImport::FolderImport(const QString& bookPath, QStringList logs,
                           const report::Thresholds& thresholds, std::optional<qint64> packId,
                           QObject* context, Reports reports)
    : shared(std::make_shared<Shared>()) {
    shared->reports = std::move(reports);
    // The thread holds its own copy of the shared pointer, so Shared lives until the last queued
    // report has run, even after this object is destroyed.
    worker = std::thread([shared = shared, context, bookPath, logs = std::move(logs), thresholds,
                          packId] { Work(shared, context, bookPath, logs, thresholds, packId); });
}

FolderImport::~FolderImport() {
    // Cancel comes first so that join waits only for the log being imported, not the whole list.
    Cancel();
    worker.join();
}

void FolderImport::Work(const std::shared_ptr<Shared>& shared, QObject* context,
                        const QString& bookPath, const QStringList& logs,
                        const report::Thresholds& thresholds, std::optional<qint64> packId) {
    ImportSummary summary;
    summary.total = static_cast<int>(logs.size());
    {
        // The store is opened on the worker thread and closed at the end of this block, before the
        // finished report is posted.
        Store store(bookPath);
        if (!store.writable()) {
            summary.bookProblem = store.message();
        } else {
            for (const QString& log : logs) {
                // The cancel flag is checked between logs only; a log already under way runs to
                // its end.
                if (shared->cancelled) {
                    summary.cancelled = true;
                    break;
                }
                ImportOutcome out = ImportLog(store, log, thresholds, packId);
                using R = ImportOutcome::Result;
                // A log recorded anew or updated counts as recorded; a skipped or assigned one
                // counts as skipped; any other result is kept as a failure with its message.
                if (out.result == R::Recorded || out.result == R::Updated)
                    ++summary.recorded;
                else if (out.result == R::Skipped || out.result == R::Assigned)
                    ++summary.skipped;
                else
                    summary.failed.push_back(out);
                ++summary.done;
                QMetaObject::invokeMethod(
                    context,
                    [shared, done = summary.done, total = summary.total] {
                        // Callbacks run through the queued call on the context's thread; one left
                        // empty is skipped.
                        if (shared->reports.progress)
                            shared->reports.progress(done, total);
                    },
                    Qt::QueuedConnection);
            }
        }
    }
    QMetaObject::invokeMethod(
        context,
        [shared, summary] {
            // running is cleared on the context's thread just before finished runs, so Running()
            // stays true until the summary is reported.
            shared->running = false;
            if (shared->reports.finished)
                shared->reports.finished(summary);
        },
        Qt::QueuedConnection);
}

}  // namespace book
