#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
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
// program runs. For a book on a server each change first goes to the outbox beside the
// local book, and leaves it when the server has taken it: a server gone away, for minutes
// or past the program's end, delays the records and loses none.
class BookRecorder {
  public:
    struct Hooks {
        // What went wrong, in Russian; an empty text once all is well again.
        std::function<void(const QString&)> onMessage = {};
        // How many changes wait for the server, each time the count changes.
        std::function<void(int)> onWaiting = {};
        QString password = {};    // the server's, for a book on one
        QString outboxFile = {};  // where changes for a server wait
        int waitMs = Store::DefaultWaitMs;
        int retryServerMs = RetryServerMs;
    };
    // The hooks run on `context`'s thread.
    BookRecorder(const QString& bookPath, QObject* context, Hooks hooks);
    // Writes what is still queued, then stops; a change that still meets a lock after its
    // wait is given up then, with its message. Changes for a server that does not answer
    // stay in the outbox for the next run.
    ~BookRecorder();
    BookRecorder(const BookRecorder&) = delete;
    BookRecorder& operator=(const BookRecorder&) = delete;

    // The cycle as its log opens, under its pack or none. Returns at once.
    void CycleOpened(const Cycle& cycle);
    // The cycle's end: its log is loaded and its figures computed as the pack report
    // computes them (the live resistances beside the log included). Returns at once.
    void CycleClosed(const QString& logPath, std::optional<qint64> packId,
                     const report::Thresholds& thresholds);
    // Waits until every change asked for is written, or for a server's book tried once:
    // for the tests.
    void Flush();

    // How long the worker waits before trying a locked book again.
    static constexpr int RetryMs = 1000;
    // How long it waits before trying a server that did not answer again.
    static constexpr int RetryServerMs = 5000;

    struct Job {
        bool closed = false;
        Cycle cycle = {};  // opened: the cycle; closed: its path and pack
        report::Thresholds thresholds = {};
    };
    // A job as the outbox keeps it, and back.
    static QByteArray Encode(const Job& job);
    static std::optional<Job> Decode(const QByteArray& body);

  private:
    struct Pending {
        QString key;  // made by this bench; empty for a book on this computer
        Job job;
        qint64 seq = 0;  // its place in the outbox; 0 when it waits in memory
    };
    void Work();
    void Take(std::deque<Job>& taken);
    bool SendAll();
    std::optional<Pending> Next();
    void Done(const Pending& pending);
    bool Connected();
    Failure Do(Store& store, const Pending& pending);
    void Tell(const QString& message);
    void TellWaiting();

    const QString bookPath;
    const bool server;
    QPointer<QObject> context;
    Hooks hooks;
    std::unique_ptr<Store> store;
    std::unique_ptr<class Outbox> outbox;
    std::deque<Pending> memory;  // what the outbox could not keep, or everything for a file
    int shownWaiting = -1;
    QString shownMessage;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Job> jobs;
    bool busy = false;
    bool settled = true;  // nothing this thread holds waits to be written
    bool stopping = false;
    std::thread worker;
};

}  // namespace book
