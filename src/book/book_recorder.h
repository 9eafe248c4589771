#pragma once

#include <QPointer>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "book/book_store.h"
#include "report/pair_figures.h"

class QObject;

namespace book {

// Records the window's cycles in the book on a thread of its own, so a running cycle never
// waits on the book: a book locked by another program, a slow disk or a full one delays or
// refuses the record, never a log line. Changes are written in the order they came; one
// that meets a lock is tried again until it goes through, so nothing is lost while the
// program runs.
class BookRecorder {
  public:
    // `onMessage` runs on `context`'s thread with what went wrong, in Russian. `password` is
    // the server's, for a book on one.
    BookRecorder(const QString& bookPath, QObject* context,
                 std::function<void(const QString&)> onMessage, int waitMs = Store::DefaultWaitMs,
                 const QString& password = {});
    // Writes what is still queued, then stops; a change that still meets a lock after its
    // wait is given up then, with its message.
    ~BookRecorder();
    BookRecorder(const BookRecorder&) = delete;
    BookRecorder& operator=(const BookRecorder&) = delete;

    // The cycle as its log opens, under its pack or none. Returns at once.
    void CycleOpened(const Cycle& cycle);
    // The cycle's end: its log is loaded and its figures computed as the pack report
    // computes them (the live resistances beside the log included). Returns at once.
    void CycleClosed(const QString& logPath, std::optional<qint64> packId,
                     const report::Thresholds& thresholds);
    // Waits until the queue is empty: for the tests.
    void Flush();

    // How long the worker waits before trying a locked book again.
    static constexpr int RetryMs = 1000;

  private:
    struct Job {
        bool closed = false;
        Cycle cycle;  // opened: the cycle; closed: its path and pack
        report::Thresholds thresholds;
    };
    void Work();
    Failure Do(Store& store, const Job& job);
    void Tell(const QString& message);

    const QString bookPath;
    const QString password;
    QPointer<QObject> context;
    std::function<void(const QString&)> onMessage;
    const int waitMs;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Job> jobs;
    bool busy = false;
    bool stopping = false;
    std::thread worker;
};

}  // namespace book
