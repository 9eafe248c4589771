#include "book/book_recorder.h"

#include <QMetaObject>
#include <QObject>

#include "book/book_import.h"
#include "report/report_log.h"

namespace book {

BookRecorder::BookRecorder(const QString& bookPath, QObject* context,
                           std::function<void(const QString&)> onMessage, int waitMs,
                           const QString& password)
    : bookPath(bookPath),
      password(password),
      context(context),
      onMessage(std::move(onMessage)),
      waitMs(waitMs),
      worker([this] { Work(); }) {}

BookRecorder::~BookRecorder() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    worker.join();
}

void BookRecorder::CycleOpened(const Cycle& cycle) {
    {
        std::lock_guard lock(mutex);
        jobs.push_back({false, cycle, {}});
    }
    wake.notify_all();
}

void BookRecorder::CycleClosed(const QString& logPath, std::optional<qint64> packId,
                               const report::Thresholds& thresholds) {
    Job job;
    job.closed = true;
    job.cycle.logPath = logPath;
    job.cycle.packId = packId;
    job.thresholds = thresholds;
    {
        std::lock_guard lock(mutex);
        jobs.push_back(job);
    }
    wake.notify_all();
}

void BookRecorder::Flush() {
    std::unique_lock lock(mutex);
    idle.wait(lock, [this] { return jobs.empty() && !busy; });
}

void BookRecorder::Tell(const QString& message) {
    if (!context)
        return;
    QMetaObject::invokeMethod(
        context, [callback = onMessage, message] { callback(message); }, Qt::QueuedConnection);
}

Failure BookRecorder::Do(Store& store, const Job& job) {
    if (!job.closed) {
        Cycle cycle = job.cycle;
        cycle.logPath = BookPath(cycle.logPath);
        return store.StartCycle(cycle);
    }
    report::LoadedLog log = report::LoadLog(job.cycle.logPath);
    if (!log.error.isEmpty())
        return {Failure::Cause::Other, "Цикл не записан в книгу: " + log.error};
    const report::PackFigures pack = report::ComputeFigures(log, job.thresholds);
    Cycle cycle = CycleOf(log, pack, job.thresholds);
    cycle.packId = job.cycle.packId;
    return store.RecordCycle(cycle, PairRows(pack));
}

void BookRecorder::Work() {
    // The connection lives and dies on this thread, as Qt SQL wants.
    Store store(bookPath, waitMs, password);
    if (!store.writable())
        Tell(store.message());
    std::unique_lock lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !jobs.empty(); });
        if (jobs.empty())
            break;
        Job job = jobs.front();
        busy = true;
        lock.unlock();
        Failure f = store.writable() ? Do(store, job) : Failure{};
        bool retry = f.cause == Failure::Cause::Locked;
        if (f)
            Tell(f.message);
        lock.lock();
        if (retry && !stopping) {
            // The job stays first in line; later ones wait behind it, in order.
            busy = false;
            wake.wait_for(lock, std::chrono::milliseconds(RetryMs), [this] { return stopping; });
            continue;
        }
        jobs.pop_front();
        busy = false;
        if (jobs.empty())
            idle.notify_all();
    }
    busy = false;
    idle.notify_all();
}

}  // namespace book
