#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <atomic>
#include <thread>

#include "book/book_fixture.h"
#include "book/book_import.h"
#include "book/book_recorder.h"
#include "book/book_store.h"
#include "book/outbox.h"
#include "report/report_log.h"
#include "support/pg_cluster.h"

namespace {

const std::vector<int> Capacities{4000, 4000, 2000, 4000, 4000, 4000, 4000, 4000, 4000, 4000};
const std::vector<int> Charges{2000, 3000, 4000, 4500};

class BookRecorderTest : public ::testing::Test {
  protected:
    QString Book() const { return dir.filePath("book.sqlite"); }
    QString WriteLog() {
        QString log =
            WriteFile(dir.filePath("DC 2026.12.01 090000.log"),
                      KnownDischarge("Discharging Akva 2026.12.01 090000", Capacities, Charges));
        // A live step kept beside the log, as the report takes it.
        WriteFile(report::SiblingPath(log, ".ir"), report::ResistanceLine(3, 200));
        return log;
    }
    book::Cycle Opened(const QString& log, std::optional<qint64> pack) {
        book::Cycle c;
        c.logPath = log;
        c.packId = pack;
        c.model = "Aqua";
        c.pairs = 10;
        c.started = QDateTime::fromString("2026-12-01T09:00:00", Qt::ISODate);
        return c;
    }
    book::BookRecorder::Hooks Hooks() {
        book::BookRecorder::Hooks hooks;
        hooks.onMessage = [this](const QString& m) {
            if (!m.isEmpty())
                messages << m;
        };
        hooks.onWaiting = [this](int n) { waiting = n; };
        hooks.outboxFile = dir.filePath("outbox.sqlite");
        return hooks;
    }
    void WaitFor(const std::function<bool()>& done) {
        QDeadlineTimer deadline(30000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QTemporaryDir dir;
    QStringList messages;
    int waiting = -1;
};

// The figures in the book are the pack report's, the live resistances included.
TEST_F(BookRecorderTest, RecordsTheCycleWithTheReportsFigures) {
    qint64 packId;
    {
        book::Store store(Book());
        book::Pack pack;
        pack.label = "А123ВС";
        ASSERT_FALSE(store.AddPack(pack));
        packId = pack.id;
    }
    QString log = WriteLog();
    {
        QObject context;
        book::BookRecorder recorder(Book(), &context, Hooks());
        recorder.CycleOpened(Opened(log, packId));
        recorder.Flush();
        {
            book::Store store(Book());
            std::optional<book::Cycle> running = store.CycleByPath(log);
            ASSERT_TRUE(running);
            EXPECT_EQ(running->packId, packId);
            EXPECT_FALSE(running->ended.isValid()) << "recorded as its log opens";
        }
        recorder.CycleClosed(log, packId, {});
        recorder.Flush();
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();

    report::LoadedLog loaded = report::LoadLog(log);
    report::PackFigures figures = report::ComputeFigures(loaded, {});
    book::Store store(Book());
    std::optional<book::Cycle> cycle = store.CycleByPath(log);
    ASSERT_TRUE(cycle);
    EXPECT_EQ(cycle->packId, packId);
    EXPECT_EQ(*cycle->qMah, 4500);
    std::vector<book::PairRow> pairs = store.PairFigures(cycle->id);
    ASSERT_EQ(pairs.size(), figures.pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(pairs[i].capacity, figures.pairs[i].capacity) << i;
        EXPECT_EQ(pairs[i].resistance, figures.pairs[i].resistance) << i;
        EXPECT_EQ(pairs[i].replace, figures.pairs[i].replace) << i;
    }
    EXPECT_NEAR(*pairs[2].resistance, 140, 1e-3) << "the median of 80 and the live 200";
}

// A book locked past the wait: the calls return at once, the recorder says why, and the
// records land once the lock is gone.
TEST_F(BookRecorderTest, LockedBookNeverHoldsTheCycleAndLosesNothing) {
    { book::Store store(Book()); }
    QString log = WriteLog();
    std::atomic<bool> held = false, release = false;
    std::thread other([&] {
        QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(Book());
            db.open();
            QSqlQuery q(db);
            q.exec("BEGIN EXCLUSIVE");
            held = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            q.exec("COMMIT");
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    });
    while (!held)
        std::this_thread::yield();
    QObject context;
    book::BookRecorder::Hooks hooks = Hooks();
    hooks.waitMs = 200;
    book::BookRecorder recorder(Book(), &context, hooks);
    recorder.CycleOpened(Opened(log, std::nullopt));
    recorder.CycleClosed(log, std::nullopt, {});
    EXPECT_FALSE(release) << "both calls returned while the book was still locked";
    QDeadlineTimer deadline(20000);
    while (messages.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.front().contains("занята другой программой"))
        << messages.front().toStdString();
    release = true;
    other.join();
    recorder.Flush();
    book::Store store(Book());
    std::optional<book::Cycle> cycle = store.CycleByPath(log);
    ASSERT_TRUE(cycle);
    EXPECT_TRUE(cycle->ended.isValid());
    EXPECT_EQ(store.PairFigures(cycle->id).size(), 10u);
}

// The server stopped while a cycle runs and the program closed before it came back: the
// calls return at once, the records wait in the outbox past the program's end, and the
// next run sends them once, in order. A change the server took whose answer was lost
// (written under its key, still in the outbox) is not written twice.
TEST_F(BookRecorderTest, ServerAwayRecordsWaitInTheOutboxAndGoOnce) {
    std::string why;
    PgCluster* cluster = PgCluster::Get(why);
    if (!cluster)
        GTEST_SKIP() << why;
    const QString uri = cluster->NewBook();
    qint64 packId;
    {
        book::Store store(uri, book::Store::DefaultWaitMs, PgCluster::Password);
        ASSERT_TRUE(store.writable()) << store.message().toStdString();
        book::Pack pack;
        pack.label = "Сервер-1";
        ASSERT_FALSE(store.AddPack(pack));
        packId = pack.id;
    }
    const QString log = WriteLog();
    book::BookRecorder::Hooks hooks = Hooks();
    hooks.password = PgCluster::Password;
    hooks.retryServerMs = 200;
    ASSERT_TRUE(cluster->Stop());
    {
        QObject context;
        book::BookRecorder recorder(uri, &context, hooks);
        recorder.CycleOpened(Opened(log, packId));
        recorder.CycleClosed(log, packId, {});
        WaitFor([&] { return waiting == 2 && !messages.isEmpty(); });
        EXPECT_EQ(waiting, 2);
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_TRUE(messages.front().contains("отказал")) << messages.front().toStdString();
        EXPECT_FALSE(messages.join('\n').contains(PgCluster::Password));
    }
    const QString shown = book::ReadBookAddress(uri).Shown();
    // A third change the server already took, as when its answer was lost on the way back.
    const QString lostAnswer = "lost-answer-key";
    {
        book::Outbox outbox(hooks.outboxFile, shown);
        EXPECT_EQ(outbox.Waiting(), 2) << "kept past the program's end";
        book::BookRecorder::Job job;
        job.closed = true;
        job.cycle.logPath = log;
        job.cycle.packId = packId;
        ASSERT_TRUE(outbox.Add(lostAnswer, book::BookRecorder::Encode(job)));
    }
    ASSERT_TRUE(cluster->Start());
    {
        book::Store store(uri, book::Store::DefaultWaitMs, PgCluster::Password);
        book::Cycle cycle = Opened(dir.filePath("DC elsewhere.log"), packId);
        ASSERT_FALSE(store.RecordCycle(cycle, {}, lostAnswer));
    }
    waiting = -1;
    messages.clear();
    {
        QObject context;
        book::BookRecorder recorder(uri, &context, hooks);
        WaitFor([&] { return waiting == 0; });
        EXPECT_EQ(waiting, 0);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    book::Store store(uri, book::Store::DefaultWaitMs, PgCluster::Password);
    std::vector<book::Cycle> cycles = store.Cycles(packId);
    ASSERT_EQ(cycles.size(), 2u) << "the cycle once, and the one written before the answer";
    std::optional<book::Cycle> cycle = store.CycleByPath(book::BookPath(log));
    ASSERT_TRUE(cycle);
    EXPECT_TRUE(cycle->ended.isValid()) << "its end went after its start";
    EXPECT_EQ(*cycle->qMah, 4500);
    EXPECT_EQ(store.PairFigures(cycle->id).size(), 10u);
    EXPECT_EQ(book::Outbox(hooks.outboxFile, shown).Waiting(), 0);
}

TEST(BookRecorderJob, OutboxFormKeepsEveryField) {
    book::BookRecorder::Job opened;
    opened.cycle.packId = 1234567890123;
    opened.cycle.logPath = "/logs/DC «Иванов» 2026.12.01.log";
    opened.cycle.kind = book::Kind::Charge;
    opened.cycle.model = "GS450h";
    opened.cycle.started = QDateTime::fromString("2026-12-01T09:00:00", Qt::ISODate);
    opened.cycle.pairs = 20;
    opened.cycle.residualVoltage = 12.5;
    opened.cycle.capacityShare = 80;
    opened.cycle.resistanceFactor = 2;
    std::optional<book::BookRecorder::Job> back =
        book::BookRecorder::Decode(book::BookRecorder::Encode(opened));
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->closed);
    EXPECT_EQ(back->cycle.packId, opened.cycle.packId);
    EXPECT_EQ(back->cycle.logPath, opened.cycle.logPath);
    EXPECT_EQ(back->cycle.kind, book::Kind::Charge);
    EXPECT_EQ(back->cycle.model, "GS450h");
    EXPECT_EQ(back->cycle.started, opened.cycle.started);
    EXPECT_EQ(back->cycle.pairs, 20);
    EXPECT_EQ(back->cycle.residualVoltage, 12.5);

    book::BookRecorder::Job closed;
    closed.closed = true;
    closed.cycle.logPath = "/logs/DC 1.log";
    closed.thresholds = {12, 90, 1.25};
    back = book::BookRecorder::Decode(book::BookRecorder::Encode(closed));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->closed);
    EXPECT_FALSE(back->cycle.packId);
    EXPECT_EQ(back->thresholds.residualVoltage, 12);
    EXPECT_EQ(back->thresholds.capacityShare, 90);
    EXPECT_EQ(back->thresholds.resistanceFactor, 1.25);
    for (const char* broken : {"", "[]", "{\"closed\": true}", "not json"})
        EXPECT_FALSE(book::BookRecorder::Decode(broken)) << broken;
}

}  // namespace
