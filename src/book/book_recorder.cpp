#include "book/book_recorder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QObject>
#include <QUuid>

#include "book/book_import.h"
#include "book/outbox.h"
#include "report/report_log.h"

namespace book {
namespace {

QJsonValue Optional(const std::optional<qint64>& value) {
    return value ? QJsonValue(QString::number(*value)) : QJsonValue();
}

std::optional<qint64> Optional(const QJsonValue& value) {
    bool ok = false;
    const qint64 number = value.toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

}  // namespace

QByteArray BookRecorder::Encode(const Job& job) {
    const Cycle& c = job.cycle;
    QJsonObject o{{"closed", job.closed},
                  {"pack", Optional(c.packId)},
                  {"log", c.logPath},
                  {"kind", KindText(c.kind)},
                  {"model", c.model},
                  {"started", c.started.toString(Qt::ISODate)},
                  {"pairs", c.pairs},
                  {"u", job.closed ? job.thresholds.residualVoltage : c.residualVoltage},
                  {"share", job.closed ? job.thresholds.capacityShare : c.capacityShare},
                  {"factor", job.closed ? job.thresholds.resistanceFactor : c.resistanceFactor}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<BookRecorder::Job> BookRecorder::Decode(const QByteArray& body) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    Job job;
    job.closed = o["closed"].toBool();
    Cycle& c = job.cycle;
    c.packId = Optional(o["pack"]);
    c.logPath = o["log"].toString();
    c.kind = o["kind"].toString() == "charge" ? Kind::Charge : Kind::Discharge;
    c.model = o["model"].toString();
    c.started = QDateTime::fromString(o["started"].toString(), Qt::ISODate);
    c.pairs = o["pairs"].toInt();
    c.residualVoltage = o["u"].toDouble();
    c.capacityShare = o["share"].toDouble();
    c.resistanceFactor = o["factor"].toDouble();
    job.thresholds = {c.residualVoltage, c.capacityShare, c.resistanceFactor};
    if (c.logPath.isEmpty())
        return std::nullopt;
    return job;
}

BookRecorder::BookRecorder(const QString& bookPath, QObject* context, Hooks hooks)
    : bookPath(bookPath),
      server(IsServerAddress(bookPath)),
      context(context),
      hooks(std::move(hooks)),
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
    idle.wait(lock, [this] { return jobs.empty() && !busy && settled; });
}

void BookRecorder::Tell(const QString& message) {
    if (!context || !hooks.onMessage || message == shownMessage)
        return;
    shownMessage = message;
    QMetaObject::invokeMethod(
        context, [callback = hooks.onMessage, message] { callback(message); },
        Qt::QueuedConnection);
}

void BookRecorder::TellWaiting() {
    if (!server || !context || !hooks.onWaiting)
        return;
    const int waiting = int(memory.size()) + (outbox ? outbox->Waiting() : 0);
    if (waiting == shownWaiting)
        return;
    shownWaiting = waiting;
    QMetaObject::invokeMethod(
        context, [callback = hooks.onWaiting, waiting] { callback(waiting); },
        Qt::QueuedConnection);
}

// The jobs the window handed over go where they wait: a server's to the outbox first, under
// a key of this bench's making.
void BookRecorder::Take(std::deque<Job>& taken) {
    for (Job& job : taken) {
        if (!job.closed)
            job.cycle.logPath = BookPath(job.cycle.logPath);
        Pending pending{server ? QUuid::createUuid().toString(QUuid::WithoutBraces) : QString(),
                        std::move(job)};
        if (!server || !outbox->Add(pending.key, Encode(pending.job))) {
            if (outbox && !outbox->problem().isEmpty())
                Tell(outbox->problem());
            memory.push_back(std::move(pending));
        }
    }
    taken.clear();
}

// The outbox's oldest change first: it was kept before anything still in memory.
std::optional<BookRecorder::Pending> BookRecorder::Next() {
    while (outbox) {
        std::optional<Outbox::Change> change = outbox->Oldest();
        if (!change)
            break;
        if (std::optional<Job> job = Decode(change->body))
            return Pending{change->key, *job, change->seq};
        outbox->Remove(change->seq);  // not a change this program can read
    }
    if (memory.empty())
        return std::nullopt;
    return memory.front();
}

void BookRecorder::Done(const Pending& pending) {
    if (pending.seq != 0)
        outbox->Remove(pending.seq);
    else
        memory.pop_front();
}

// A server that did not answer when the store opened is asked again each round.
bool BookRecorder::Connected() {
    if (store && (store->writable() || !server))
        return store->writable();
    store = std::make_unique<Store>(bookPath, hooks.waitMs, hooks.password);
    return store->writable();
}

Failure BookRecorder::Do(Store& store, const Pending& pending) {
    const Job& job = pending.job;
    if (!job.closed) {
        Cycle cycle = job.cycle;
        return store.StartCycle(cycle, pending.key);
    }
    report::LoadedLog log = report::LoadLog(job.cycle.logPath);
    if (!log.error.isEmpty())
        return {Failure::Cause::Other, "Цикл не записан в книгу: " + log.error};
    const report::PackFigures pack = report::ComputeFigures(log, job.thresholds);
    Cycle cycle = CycleOf(log, pack, job.thresholds);
    cycle.packId = job.cycle.packId;
    return store.RecordCycle(cycle, PairRows(pack), pending.key);
}

// Sends what waits, oldest first. False when the book stood in the way (a lock, a server
// gone, a book that cannot be written): what is left is tried again later.
bool BookRecorder::SendAll() {
    for (;;) {
        std::optional<Pending> pending = Next();
        if (!pending)
            return true;
        if (!Connected()) {
            Tell(store->message());
            if (server)
                return false;
            Done(*pending);  // a file that cannot be written takes no records this run
            continue;
        }
        Failure f = Do(*store, *pending);
        const bool again =
            f.cause == Failure::Cause::Locked || (server && f.cause == Failure::Cause::Unreachable);
        Tell(f.message);
        if (again)
            return false;
        Done(*pending);
        TellWaiting();
    }
}

void BookRecorder::Work() {
    // The connections live and die on this thread, as Qt SQL wants.
    if (server)
        outbox = std::make_unique<Outbox>(hooks.outboxFile, ReadBookAddress(bookPath).Shown());
    else
        store = std::make_unique<Store>(bookPath, hooks.waitMs, hooks.password);
    if (store && !store->writable())
        Tell(store->message());
    std::deque<Job> taken;
    std::unique_lock lock(mutex);
    bool blocked = false;
    for (bool first = true;; first = false) {
        if (!first) {
            const auto retry = std::chrono::milliseconds(server ? hooks.retryServerMs : RetryMs);
            auto ready = [this] { return stopping || !jobs.empty(); };
            if (blocked)
                wake.wait_for(lock, retry, ready);
            else
                wake.wait(lock, ready);
        }
        // Stopping with the book still in the way: a file's lock has had its wait; a
        // server's changes stay in the outbox.
        if (stopping && jobs.empty() && (blocked || Next() == std::nullopt))
            break;
        taken.swap(jobs);
        busy = true;
        lock.unlock();
        Take(taken);
        TellWaiting();
        blocked = !SendAll();
        if (blocked && !server && stopping) {
            Done(*Next());  // given up, with its message; the others still have their turn
            blocked = false;
        }
        TellWaiting();
        lock.lock();
        busy = false;
        // A file's records are in once none waits on a lock; a server's may wait for hours.
        settled = server || memory.empty();
        if (jobs.empty() && settled)
            idle.notify_all();
    }
    busy = false;
    settled = true;
    idle.notify_all();
    lock.unlock();
    store.reset();
    outbox.reset();
}

}  // namespace book
