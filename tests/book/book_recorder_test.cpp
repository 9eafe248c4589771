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
#include "book/book_recorder.h"
#include "book/book_store.h"
#include "report/report_log.h"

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
    QTemporaryDir dir;
    QStringList messages;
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
        book::BookRecorder recorder(Book(), &context, [&](const QString& m) { messages << m; });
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
    book::BookRecorder recorder(
        Book(), &context, [&](const QString& m) { messages << m; }, 200);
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

}  // namespace
