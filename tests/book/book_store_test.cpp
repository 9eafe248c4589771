#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QVariant>
#include <atomic>
#include <barrier>
#include <memory>
#include <thread>

#include "book/book_schema.h"
#include "book/book_server.h"
#include "book/book_store.h"
#include "book/donor_match.h"
#include "support/pg_cluster.h"
#include "support/unprivileged.h"

namespace {

using book::Cycle;
using book::Engine;
using book::Failure;
using book::Pack;
using book::PairRow;
using book::Store;

// A plain connection to the book, beside the store's, as another tool would open it.
class Raw {
  public:
    explicit Raw(const QString& book) : name(QUuid::createUuid().toString()) {
        book::BookAddress address = book::ReadBookAddress(book);
        QSqlDatabase db = QSqlDatabase::addDatabase(book::DriverName(address.engine), name);
        if (address.engine == Engine::Sqlite) {
            db.setDatabaseName(address.path);
        } else {
            db.setHostName(address.host);
            db.setPort(address.port);
            db.setDatabaseName(address.database);
            db.setUserName(address.user);
            db.setPassword(PgCluster::Password);
        }
        db.open();
    }
    ~Raw() {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    bool Exec(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(name, false));
        return q.exec(sql);
    }
    bool ExecAll(const QStringList& statements) {
        for (const QString& statement : statements) {
            if (!Exec(statement))
                return false;
        }
        return true;
    }
    QVariant Value(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(name, false));
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    }
    int Version(Engine engine) {
        QSqlQuery q(QSqlDatabase::database(name, false));
        int version = -1;
        return book::ReadVersion(q, engine, version) ? version : -1;
    }

  private:
    QString name;
};

QByteArray Bytes(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

Pack NewPack(const QString& label, const QString& customer = {}, bool donor = false) {
    Pack p;
    p.label = label;
    p.customer = customer;
    p.donor = donor;
    return p;
}

std::vector<PairRow> Rows(const std::vector<double>& capacities, double resistance = 80,
                          double shareLimit = 85) {
    std::vector<double> sorted = capacities;
    std::sort(sorted.begin(), sorted.end());
    double median = sorted.size() % 2
                        ? sorted[sorted.size() / 2]
                        : (sorted[sorted.size() / 2 - 1] + sorted[sorted.size() / 2]) / 2;
    std::vector<PairRow> rows;
    for (size_t i = 0; i < capacities.size(); ++i) {
        PairRow r;
        r.pair = static_cast<int>(i) + 1;
        r.capacity = capacities[i];
        r.sharePercent = capacities[i] / median * 100;
        r.resistance = resistance;
        r.startVoltage = 14;
        r.lowestVoltage = r.endVoltage = 12.9;
        r.replace = *r.sharePercent < shareLimit;
        rows.push_back(r);
    }
    return rows;
}

Cycle Discharge(const QString& log, std::optional<qint64> pack, const QString& started) {
    Cycle c;
    c.logPath = log;
    c.packId = pack;
    c.model = "Akva";
    c.started = QDateTime::fromString(started, Qt::ISODate);
    c.ended = c.started.addSecs(3600);
    c.qMah = 4500;
    c.pairs = 10;
    c.logSize = 1234;
    c.logModified = c.ended;
    return c;
}

QString EngineName(const ::testing::TestParamInfo<Engine>& info) {
    return info.param == Engine::Sqlite ? "Sqlite" : "Postgres";
}

// The same cases on a file in a temporary folder and on a new database of the throw-away
// server; the server's password reaches the store as libpq's PGPASSWORD.
class BookStoreTest : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        if (GetParam() == Engine::Sqlite) {
            book = dir.filePath("book.sqlite");
            return;
        }
        std::string why;
        std::optional<QString> server = PgCluster::ServerBook(why);
        if (!server)
            GTEST_SKIP() << why;
        book = *server;
        ASSERT_FALSE(book.isEmpty());
    }
    void TearDown() override { unsetenv("PGPASSWORD"); }
    const QString& Path() const { return book; }
    QTemporaryDir dir;
    QString book;
};

INSTANTIATE_TEST_SUITE_P(Engines, BookStoreTest,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& info) { return EngineName(info).toStdString(); });

TEST_P(BookStoreTest, NewBookIsAtTheCurrentVersionWithEveryTable) {
    {
        Store store(Path());
        ASSERT_EQ(store.state(), Store::State::Open) << store.message().toStdString();
        EXPECT_EQ(store.version(), book::CurrentVersion());
        EXPECT_EQ(store.engine(), GetParam());
    }
    Raw raw(Path());
    EXPECT_EQ(raw.Version(GetParam()), book::CurrentVersion());
    if (GetParam() == Engine::Sqlite) {
        EXPECT_EQ(raw.Value("PRAGMA journal_mode").toString(), "wal");
    }
    for (const char* table :
         {"packs", "cycles", "pair_figures", "swaps", "sent_changes", "benches"})
        EXPECT_TRUE(raw.Exec(QString("SELECT COUNT(*) FROM %1").arg(table))) << table;
    Store again(Path());
    EXPECT_EQ(again.state(), Store::State::Open) << "a second opening finds the book as it is";
}

TEST_P(BookStoreTest, MigratesABookOfVersionOneKeepingItsRecords) {
    {
        Raw raw(Path());
        ASSERT_TRUE(raw.ExecAll(book::Migrations(GetParam()).front().statements));
        ASSERT_TRUE(raw.ExecAll(book::WriteVersion(GetParam(), 1)));
        ASSERT_TRUE(
            raw.Exec("INSERT INTO packs (label, label_key, created, search) VALUES"
                     " ('Иванов', 'иванов', '2026-12-01T09:00:00', 'иванов')"));
        ASSERT_TRUE(
            raw.Exec("INSERT INTO cycles (pack_id, log_path, kind, pairs, u_volts,"
                     " share_percent, resistance_factor) VALUES (1, '/logs/DC 1.log',"
                     " 'discharge', 10, 13, 85, 1.5)"));
    }
    Store store(Path());
    ASSERT_EQ(store.state(), Store::State::Open) << store.message().toStdString();
    EXPECT_EQ(store.version(), book::CurrentVersion());
    std::optional<Pack> pack = store.PackByLabel("ИВАНОВ");
    ASSERT_TRUE(pack);
    EXPECT_EQ(pack->cycles, 1) << "the pack's count filled in by the migration";
    EXPECT_EQ(store.Cycles(pack->id).size(), 1u);
    book::Swap swap{0, pack->id, 3, store.Cycles(pack->id).front().id, pack->id, "Иванов",
                    4, {},       {}};
    EXPECT_FALSE(store.AddSwap(swap)) << "the newer table is there";
}

TEST_P(BookStoreTest, PacksCyclesAndSearchKeepUserTextsAsData) {
    Store store(Path());
    ASSERT_TRUE(store.writable()) << store.message().toStdString();
    Pack hostile = NewPack("x'); DROP TABLE packs; --", "O'Brien 100% _");
    ASSERT_FALSE(store.AddPack(hostile));
    Pack ivanov = NewPack("А123ВС", "ИВАНОВ Пётр");
    ivanov.vin = "JTDKB20U";
    ivanov.car = "Prius 20";
    ASSERT_FALSE(store.AddPack(ivanov));
    Pack twin = NewPack("а123вс");
    Failure twice = store.AddPack(twin);
    EXPECT_EQ(twice.cause, Failure::Cause::Duplicate) << "labels are unique whatever their case";
    EXPECT_EQ(twice.message, "Пакет «а123вс» уже есть в книге");
    Pack blank = NewPack("  ");
    EXPECT_EQ(store.AddPack(blank).cause, Failure::Cause::Other) << "a label is required";

    struct Search {
        QString text;
        std::vector<QString> labels;
    };
    for (const Search& s : std::vector<Search>{{"иванов", {"А123ВС"}},
                                               {"пЁтр", {"А123ВС"}},
                                               {"jtdkb", {"А123ВС"}},
                                               {"prius", {"А123ВС"}},
                                               {"100%", {hostile.label}},
                                               {"%", {hostile.label}},
                                               {"_", {hostile.label}},
                                               {"drop table", {hostile.label}},
                                               {"нет такого", {}},
                                               {"", {"А123ВС", hostile.label}}}) {
        std::vector<QString> found;
        for (const Pack& p : store.FindPacks(s.text))
            found.push_back(p.label);
        EXPECT_EQ(found, s.labels) << s.text.toStdString();
    }

    Cycle first = Discharge(dir.filePath("DC 1.log"), hostile.id, "2026-12-01T09:00:00");
    ASSERT_FALSE(store.RecordCycle(first, Rows({4000, 4000, 2000, 4000})));
    Cycle second = Discharge(dir.filePath("DC 2.log"), std::nullopt, "2026-12-05T09:00:00");
    ASSERT_FALSE(store.RecordCycle(second, Rows({4000, 4000, 4000, 4000})));
    EXPECT_EQ(store.Cycles(std::nullopt).size(), 1u) << "recorded without a pack";
    ASSERT_FALSE(store.AssignCycle(second.id, ivanov.id));
    EXPECT_EQ(store.FindPacks("").front().label, "А123ВС") << "the latest used first";

    std::vector<PairRow> back = store.PairFigures(first.id);
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(*back[2].capacity, 2000);
    EXPECT_TRUE(back[2].replace);
    EXPECT_EQ(store.Cycles(hostile.id).front().toReplace, 1);

    // The same log recorded again is one row, its pack kept.
    Cycle again = Discharge(first.logPath, std::nullopt, "2026-12-01T09:00:00");
    ASSERT_FALSE(store.RecordCycle(again, Rows({4000, 4000, 4000, 4000})));
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(store.CycleById(first.id)->packId, hostile.id);
    EXPECT_EQ(store.CycleById(first.id)->toReplace, 0);

    ASSERT_FALSE(store.DeletePack(hostile.id));
    EXPECT_FALSE(store.PackById(hostile.id));
    EXPECT_EQ(store.Cycles(std::nullopt).size(), 1u) << "its cycle stays, unassigned";
    EXPECT_EQ(store.PairFigures(first.id).size(), 4u);
}

TEST_P(BookStoreTest, CycleStartedThenEndedAndMissingLogsMarked) {
    Store store(Path());
    Pack pack = NewPack("P1");
    ASSERT_FALSE(store.AddPack(pack));
    QString log = dir.filePath("DC run.log");
    QFile(log).open(QIODevice::WriteOnly);
    Cycle running = Discharge(log, pack.id, "2026-12-01T09:00:00");
    running.ended = {};
    running.qMah.reset();
    ASSERT_FALSE(store.StartCycle(running));
    EXPECT_FALSE(store.CycleById(running.id)->ended.isValid());
    EXPECT_TRUE(store.PairFigures(running.id).empty());

    running.ended = QDateTime::fromString("2026-12-01T10:00:00", Qt::ISODate);
    running.qMah = 4100;
    ASSERT_FALSE(store.EndCycle(running, Rows({4000, 3000})));
    Cycle ended = *store.CycleById(running.id);
    EXPECT_EQ(ended.ended, running.ended);
    EXPECT_EQ(*ended.qMah, 4100);
    EXPECT_EQ(store.PairFigures(running.id).size(), 2u);

    EXPECT_EQ(store.CheckLogs(), 0);
    QFile::remove(log);
    EXPECT_EQ(store.CheckLogs(), 1);
    EXPECT_TRUE(store.CycleById(running.id)->missing) << "the cycle stays, marked";
    QFile(log).open(QIODevice::WriteOnly);
    EXPECT_EQ(store.CheckLogs(pack.id), 0);
    EXPECT_FALSE(store.CycleById(running.id)->missing);
}

// A bench's change sent again after its answer was lost is found already written: one row,
// its figures as first written; without a key the change is written as before.
TEST_P(BookStoreTest, ChangeSentTwiceUnderItsKeyIsWrittenOnce) {
    Store store(Path());
    Pack pack = NewPack("P1");
    ASSERT_FALSE(store.AddPack(pack));
    Cycle opened = Discharge(dir.filePath("DC key.log"), pack.id, "2026-12-01T09:00:00");
    opened.ended = {};
    opened.qMah.reset();
    Cycle again = opened;
    ASSERT_FALSE(store.StartCycle(opened, "bench-1-change-1"));
    EXPECT_FALSE(store.StartCycle(again, "bench-1-change-1")) << "no duplicate refusal";
    EXPECT_EQ(again.id, 0);

    Cycle ended = Discharge(opened.logPath, pack.id, "2026-12-01T09:00:00");
    ASSERT_FALSE(store.RecordCycle(ended, Rows({4000, 3000}), "bench-1-change-2"));
    Cycle later = ended;
    later.qMah = 9999;
    ASSERT_FALSE(store.RecordCycle(later, Rows({1, 1, 1}), "bench-1-change-2"));
    std::vector<Cycle> cycles = store.Cycles(pack.id);
    ASSERT_EQ(cycles.size(), 1u);
    EXPECT_EQ(*cycles.front().qMah, 4500);
    EXPECT_EQ(store.PairFigures(cycles.front().id).size(), 2u);
    EXPECT_EQ(store.PackById(pack.id)->cycles, 1);

    later.qMah = 4700;
    ASSERT_FALSE(store.RecordCycle(later, Rows({4000, 3000}), "bench-1-change-3"));
    EXPECT_EQ(*store.Cycles(pack.id).front().qMah, 4700) << "a new key is a new change";
}

TEST_P(BookStoreTest, NewerBookOpensReadOnlyAndStaysAtItsVersion) {
    {
        Store store(Path());
        Pack pack = NewPack("P1");
        ASSERT_FALSE(store.AddPack(pack));
    }
    {
        Raw raw(Path());
        ASSERT_TRUE(raw.ExecAll(book::WriteVersion(GetParam(), 99)));
    }
    Store store(Path());
    EXPECT_EQ(store.state(), Store::State::ReadOnly);
    EXPECT_TRUE(store.message().contains("более новой версией программы"))
        << store.message().toStdString();
    EXPECT_TRUE(store.message().contains(store.path())) << store.message().toStdString();
    EXPECT_TRUE(store.PackByLabel("P1")) << "what can be read is read";
    Pack more = NewPack("P2");
    EXPECT_EQ(store.AddPack(more).cause, Failure::Cause::ReadOnly);
    Raw raw(Path());
    EXPECT_EQ(raw.Version(GetParam()), 99);
    EXPECT_EQ(raw.Value("SELECT COUNT(*) FROM packs").toInt(), 1);
}

// What only a file meets: a damaged or foreign file, a full disk, folder permissions.
class BookFileTest : public ::testing::Test {
  protected:
    QString Path() const { return dir.filePath("book.sqlite"); }
    QTemporaryDir dir;
};

TEST_F(BookFileTest, DamagedOrForeignFileIsNamedAndNeverWritten) {
    QByteArray good;
    {
        Store store(Path());
        Pack pack = NewPack("P1");
        ASSERT_FALSE(store.AddPack(pack));
    }
    {
        Raw raw(Path());
        raw.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    good = Bytes(Path());
    QByteArray torn = good;
    // The header's page size and the schema page spoilt.
    for (int i = 16; i < std::min<int>(torn.size(), 200); ++i)
        torn[i] = char(0xA5);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    for (const Case& c : std::vector<Case>{{"text", "Это не база данных, а список покупок\n"},
                                           {"torn database", torn},
                                           {"half a header", good.left(60)}}) {
        QString path = dir.filePath(QString("damaged %1.sqlite").arg(c.what));
        {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(c.bytes);
        }
        Store store(path);
        EXPECT_FALSE(store.usable()) << c.what;
        EXPECT_EQ(store.state(), Store::State::Damaged)
            << c.what << ": " << store.message().toStdString();
        EXPECT_TRUE(store.message().contains(QDir::toNativeSeparators(path)))
            << store.message().toStdString();
        Pack pack = NewPack("P2");
        EXPECT_EQ(store.AddPack(pack).cause, Failure::Cause::Damaged) << c.what;
        EXPECT_EQ(Bytes(path), c.bytes) << c.what << ": the file is left as it was";
    }
}

// Another program holding the book's write lock: the store waits for it, up to its limit.
TEST_P(BookStoreTest, LockedBookWaitsThenSaysSo) {
    { Store store(Path()); }
    const QStringList lock = GetParam() == Engine::Sqlite
                                 ? QStringList{"BEGIN EXCLUSIVE"}
                                 : QStringList{"BEGIN", "LOCK TABLE packs IN EXCLUSIVE MODE"};
    auto holdLock = [&](int ms, std::atomic<bool>& held) {
        return std::thread([this, ms, &held, lock] {
            Raw raw(Path());
            raw.ExecAll(lock);
            held = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            raw.Exec("COMMIT");
        });
    };
    {
        std::atomic<bool> held = false;
        std::thread other = holdLock(300, held);
        while (!held)
            std::this_thread::yield();
        Store store(Path());
        Pack pack = NewPack("P1");
        EXPECT_FALSE(store.AddPack(pack)) << "a lock released within the wait is waited for";
        other.join();
    }
    {
        std::atomic<bool> held = false;
        std::thread other = holdLock(1500, held);
        while (!held)
            std::this_thread::yield();
        Store store(Path(), 200);
        Pack pack = NewPack("P2");
        Failure f = store.AddPack(pack);
        other.join();
        EXPECT_EQ(f.cause, Failure::Cause::Locked) << f.message.toStdString();
        EXPECT_TRUE(f.message.contains("занята другой программой")) << f.message.toStdString();
        EXPECT_FALSE(store.PackByLabel("P2")) << "nothing half written";
        EXPECT_FALSE(store.AddPack(pack)) << "and written once the lock is gone";
    }
}

// Each bench's row written over by its name, figures and texts kept as data, and its age
// read by the book's clock: a row stamped ten minutes ago reads ten minutes old.
TEST_P(BookStoreTest, BenchRowsWrittenOverByNameWithTheirAgeByTheBooksClock) {
    Store store(Path());
    ASSERT_TRUE(store.writable()) << store.message().toStdString();
    book::Bench running{.name = "Стенд-1 № 2",
                        .port = "/dev/ttyUSB0",
                        .model = "Prius",
                        .state = "разряд",
                        .qMah = 1234.5,
                        .secondsUnderCurrent = 3601,
                        .weakestPair = 7,
                        .weakestVolts = 12.875,
                        .packLabel = "А123ВС'; DROP TABLE benches; --",
                        .lastEvent = "09:00:01 Начат разряд, ECU Prius"};
    book::Bench idle{.name = "Бокс 3", .state = "простой"};
    ASSERT_FALSE(store.WriteBench(running));
    ASSERT_FALSE(store.WriteBench(idle));

    std::vector<book::Bench> benches = store.Benches();
    ASSERT_EQ(benches.size(), 2u);
    EXPECT_EQ(benches[0].name, "Бокс 3") << "by name";
    EXPECT_EQ(benches[0].state, "простой");
    EXPECT_FALSE(benches[0].qMah);
    EXPECT_FALSE(benches[0].secondsUnderCurrent);
    EXPECT_FALSE(benches[0].weakestPair);
    EXPECT_FALSE(benches[0].weakestVolts);
    const book::Bench& read = benches[1];
    EXPECT_EQ(read.name, running.name);
    EXPECT_EQ(read.port, running.port);
    EXPECT_EQ(read.model, running.model);
    EXPECT_EQ(read.state, running.state);
    EXPECT_EQ(read.qMah, running.qMah);
    EXPECT_EQ(read.secondsUnderCurrent, running.secondsUnderCurrent);
    EXPECT_EQ(read.weakestPair, running.weakestPair);
    EXPECT_EQ(read.weakestVolts, running.weakestVolts);
    EXPECT_EQ(read.packLabel, running.packLabel);
    EXPECT_EQ(read.lastEvent, running.lastEvent);
    EXPECT_GE(read.ageSeconds, 0);
    EXPECT_LT(read.ageSeconds, 60) << "just written";

    Raw raw(Path());
    ASSERT_TRUE(raw.Exec("UPDATE benches SET updated = updated - 600"));
    benches = store.Benches();
    ASSERT_EQ(benches.size(), 2u);
    EXPECT_GE(benches[1].ageSeconds, 600);
    EXPECT_LT(benches[1].ageSeconds, 660);

    book::Bench paused{.name = running.name, .state = "пауза", .qMah = 2000};
    ASSERT_FALSE(store.WriteBench(paused));
    benches = store.Benches();
    ASSERT_EQ(benches.size(), 2u) << "one row a bench";
    EXPECT_EQ(benches[1].state, "пауза");
    EXPECT_EQ(benches[1].qMah, 2000);
    EXPECT_FALSE(benches[1].weakestPair) << "written over whole";
    EXPECT_TRUE(benches[1].packLabel.isEmpty());
    EXPECT_LT(benches[1].ageSeconds, 60) << "stamped afresh";
    EXPECT_GE(benches[0].ageSeconds, 600) << "the other row keeps its time";
}

// Two benches recording into one book at once, some logs in common: every cycle once, and
// the pack's count kept on its row right.
TEST_P(BookStoreTest, TwoConnectionsRecordAtOnceAndLoseNothing) {
    Pack pack = NewPack("Общий");
    {
        Store store(Path());
        ASSERT_FALSE(store.AddPack(pack)) << store.message().toStdString();
    }
    constexpr int PerBench = 30;
    std::barrier start(2);
    std::atomic<int> failed = 0;
    auto bench = [&](int first) {
        Store store(Path());
        start.arrive_and_wait();
        for (int i = first; i < first + PerBench; ++i) {
            Cycle c = Discharge(QString("/logs/DC %1.log").arg(i), pack.id,
                                QString("2026-12-01T09:%1:00").arg(i % 60, 2, 10, QChar('0')));
            if (Failure f = store.RecordCycle(c, Rows({4000, 4000, 3000}))) {
                ADD_FAILURE() << f.message.toStdString();
                ++failed;
            }
        }
    };
    std::thread a(bench, 0), b(bench, PerBench / 2);
    a.join();
    b.join();
    EXPECT_EQ(failed, 0);
    Store store(Path());
    std::vector<Cycle> cycles = store.Cycles(pack.id);
    EXPECT_EQ(cycles.size(), size_t(PerBench * 3 / 2)) << "the common logs once each";
    EXPECT_EQ(store.PackById(pack.id)->cycles, PerBench * 3 / 2);
    for (const Cycle& c : cycles)
        EXPECT_EQ(store.PairFigures(c.id).size(), 3u) << c.logPath.toStdString();
}

// A donor pair proposed on two benches and marked used on both at the same moment: one
// gets it, the other is told.
TEST_P(BookStoreTest, DonorPairMarkedAtOnceOnTwoBenchesIsUsedOnce) {
    Pack receiver = NewPack("А123ВС");
    Pack donor = NewPack("Донор", {}, true);
    Cycle donorCycle = Discharge("/logs/DC donor.log", std::nullopt, "2026-12-02T09:00:00");
    {
        Store store(Path());
        ASSERT_FALSE(store.AddPack(receiver));
        ASSERT_FALSE(store.AddPack(donor));
        donorCycle.packId = donor.id;
        ASSERT_FALSE(store.RecordCycle(donorCycle, Rows(std::vector<double>(10, 4000))));
    }
    constexpr int Pairs = 10;
    std::barrier start(2);
    std::vector<Failure> results[2];
    auto bench = [&](int side) {
        Store store(Path());
        for (int pair = 1; pair <= Pairs; ++pair) {
            book::Swap swap{0,
                            receiver.id,
                            side == 0 ? pair : Pairs + 1 - pair,
                            donorCycle.id,
                            donor.id,
                            donor.label,
                            pair,
                            {},
                            QString("стенд %1").arg(side + 1)};
            start.arrive_and_wait();
            results[side].push_back(store.AddSwap(swap));
        }
    };
    std::thread a(bench, 0), b(bench, 1);
    a.join();
    b.join();
    for (int i = 0; i < Pairs; ++i) {
        const Failure& first = results[0][i];
        const Failure& second = results[1][i];
        EXPECT_NE(bool(first), bool(second))
            << "donor pair " << i + 1 << ": " << first.message.toStdString() << " / "
            << second.message.toStdString();
        const Failure& refused = first ? first : second;
        EXPECT_EQ(refused.cause, Failure::Cause::Duplicate) << refused.message.toStdString();
        EXPECT_EQ(refused.message,
                  QString("Пара %1 пакета «Донор» уже отдана в другой пакет").arg(i + 1));
    }
    Store store(Path());
    EXPECT_EQ(store.Swaps(receiver.id).size(), size_t(Pairs));
    EXPECT_EQ(store.UsedDonorPairs().size(), size_t(Pairs));
}

// A full disk: the change rolls back and says so; the book keeps what it had.
TEST_F(BookFileTest, FullDiskRollsBackTheChange) {
    if (geteuid() != 0)
        GTEST_SKIP() << "a small tmpfs needs root to mount";
    QString mountPoint = dir.filePath("small");
    QDir().mkpath(mountPoint);
    if (mount("tmpfs", mountPoint.toLocal8Bit().constData(), "tmpfs", 0, "size=600k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
    // Unmounted however the test ends.
    std::unique_ptr<QString, void (*)(QString*)> mounted(
        &mountPoint, [](QString* point) { umount2(point->toLocal8Bit().constData(), MNT_DETACH); });
    QString path = QDir(mountPoint).filePath("book.sqlite");
    {
        Store store(path);
        Pack first = NewPack("Первый");
        ASSERT_FALSE(store.AddPack(first)) << store.message().toStdString();
        {
            QFile filler(QDir(mountPoint).filePath("filler"));
            filler.open(QIODevice::WriteOnly);
            QByteArray block(4096, 'x');
            while (filler.write(block) == block.size() && filler.flush()) {
            }
        }
        Pack big = NewPack("Второй");
        big.note = QString(200000, QChar(0x0416));
        Failure f = store.AddPack(big);
        EXPECT_EQ(f.cause, Failure::Cause::DiskFull) << f.message.toStdString();
        EXPECT_TRUE(f.message.contains("Нет места на диске")) << f.message.toStdString();
        QFile::remove(QDir(mountPoint).filePath("filler"));
        EXPECT_FALSE(store.PackByLabel("Второй"));
        Pack small = NewPack("Третий");
        EXPECT_FALSE(store.AddPack(small)) << "the book writes again once there is room";
    }
    {
        Store store(path);
        EXPECT_EQ(store.state(), Store::State::Open) << store.message().toStdString();
        EXPECT_EQ(store.FindPacks("").size(), 2u);
    }
}

TEST_F(BookFileTest, OrdinaryUserKeepsABook) {
    if (!unprivileged::Dropping())
        GTEST_SKIP() << "runs as an ordinary user already";
    QString folder = QString::fromStdString(unprivileged::MakeFolder("vandrel-book-"));
    std::optional<std::string> answer = unprivileged::AnswerAsUser([&] {
        QString path = QDir(folder).filePath("sub/book.sqlite");
        {
            Store store(path);
            Pack pack = NewPack("Пакет");
            if (Failure f = store.AddPack(pack))
                return f.message.toStdString();
        }
        Store store(path);
        return store.PackByLabel("пакет") ? std::string("ok") : store.message().toStdString();
    });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "ok");
    QDir(folder).removeRecursively();
}

// What only a server meets: it stops and comes back, it refuses a password or TLS.
class BookServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        cluster = PgCluster::Get(why);
        if (!cluster)
            GTEST_SKIP() << why;
        // libpq's own sources of a password stay out of these cases: each names its own.
        unsetenv("PGPASSWORD");
        setenv("PGPASSFILE", "/nonexistent/pgpass", 1);
    }
    void TearDown() override { unsetenv("PGPASSFILE"); }
    PgCluster* cluster = nullptr;
};

TEST_F(BookServerTest, StoreWritesAgainOnceTheServerIsBack) {
    const QString uri = cluster->NewBook();
    Store store(uri, Store::DefaultWaitMs, PgCluster::Password);
    ASSERT_TRUE(store.writable()) << store.message().toStdString();
    Pack before = NewPack("До остановки");
    ASSERT_FALSE(store.AddPack(before));
    ASSERT_TRUE(cluster->Stop());
    Pack during = NewPack("Во время");
    Failure f = store.AddPack(during);
    EXPECT_EQ(f.cause, Failure::Cause::Unreachable) << f.message.toStdString();
    EXPECT_TRUE(store.FindPacks("").empty());
    EXPECT_EQ(store.lastReadFailure().cause, Failure::Cause::Unreachable);
    {
        Store stopped(uri, Store::DefaultWaitMs, PgCluster::Password);
        EXPECT_FALSE(stopped.usable());
        EXPECT_EQ(stopped.serverProblem(), book::ServerProblem::Refused);
        EXPECT_TRUE(stopped.message().startsWith("Сервер картотеки отказал в соединении"))
            << stopped.message().toStdString();
    }
    ASSERT_TRUE(cluster->Start());
    EXPECT_FALSE(store.AddPack(during)) << "the same store writes again";
    EXPECT_EQ(store.FindPacks("").size(), 2u);
}

// Each way a connection fails has its own words, and none of them holds the password.
TEST_F(BookServerTest, ConnectionFailuresAreNamed) {
    using book::ServerProblem;
    const QString book = cluster->NewBook();
    const QString database = book.section('/', 3).section('?', 0, 0);
    const QString ca = QString::fromStdString(cluster->caFile());
    const QString otherCa = QString::fromStdString(cluster->otherCaFile());
    struct Case {
        const char* what;
        QString uri;
        QString password;
        ServerProblem problem;
        QString says;
    };
    const std::vector<Case> cases{
        {"right password", book, PgCluster::Password, ServerProblem::None, ""},
        {"verified certificate", cluster->Uri(database, "sslmode=verify-full&sslrootcert=" + ca),
         PgCluster::Password, ServerProblem::None, ""},
        {"wrong password", book, "not-the-password", ServerProblem::WrongPassword,
         "Неверное имя пользователя или пароль картотеки"},
        {"no password", book, "", ServerProblem::WrongPassword,
         "Неверное имя пользователя или пароль картотеки"},
        {"no such database", cluster->Uri("no_such_book"), PgCluster::Password,
         ServerProblem::NoDatabase,
         "На сервере 127.0.0.1:" + QString::number(cluster->port()) + " нет базы «no_such_book»"},
        {"unknown host", "postgresql://bench@nohost.invalid:5432/book", PgCluster::Password,
         ServerProblem::NoRoute, "Сервер картотеки не найден или не отвечает: nohost.invalid"},
        {"refused", "postgresql://bench@127.0.0.1:1/book", PgCluster::Password,
         ServerProblem::Refused, "Сервер картотеки отказал в соединении: 127.0.0.1:1"},
        {"certificate of another authority",
         cluster->Uri(database, "sslmode=verify-full&sslrootcert=" + otherCa), PgCluster::Password,
         ServerProblem::Tls, "Не удалось установить защищённое соединение (TLS)"},
        {"no authority file",
         cluster->Uri(database, "sslmode=verify-full&sslrootcert=/nonexistent/ca.crt"),
         PgCluster::Password, ServerProblem::Tls,
         "Не удалось установить защищённое соединение (TLS)"},
    };
    auto check = [](const Case& c) {
        Store store(c.uri, Store::DefaultWaitMs, c.password);
        EXPECT_EQ(store.serverProblem(), c.problem)
            << c.what << ": " << store.message().toStdString();
        EXPECT_EQ(store.usable(), c.problem == ServerProblem::None) << c.what;
        if (c.problem == ServerProblem::None) {
            EXPECT_TRUE(store.message().isEmpty())
                << c.what << ": " << store.message().toStdString();
        } else {
            EXPECT_TRUE(store.message().startsWith(c.says))
                << c.what << ": " << store.message().toStdString();
        }
        EXPECT_FALSE(store.message().contains(PgCluster::Password)) << c.what;
    };
    for (const Case& c : cases)
        check(c);
    ASSERT_TRUE(cluster->SetTls(false));
    check({"TLS required, server without it", cluster->Uri(database, "sslmode=require"),
           PgCluster::Password, ServerProblem::Tls,
           "Не удалось установить защищённое соединение (TLS) с сервером картотеки 127.0.0.1:" +
               QString::number(cluster->port()) + ": сервер не принимает TLS"});
    ASSERT_TRUE(cluster->SetTls(true));
    check({"TLS required, server with it", cluster->Uri(database, "sslmode=require"),
           PgCluster::Password, ServerProblem::None, ""});
    ASSERT_TRUE(cluster->SetAccess("hostssl"));
    check({"TLS refused by the client, server with TLS only", book, PgCluster::Password,
           ServerProblem::Tls,
           "Не удалось установить защищённое соединение (TLS) с сервером картотеки 127.0.0.1:" +
               QString::number(cluster->port()) + ": сервер принимает только защищённые"});
    ASSERT_TRUE(cluster->SetAccess("host"));
    // A shop's server may answer in Russian whatever the bench's language.
    ASSERT_TRUE(cluster->SetMessages("ru_RU.UTF-8"));
    check({"wrong password, server in Russian", book, "not-the-password",
           ServerProblem::WrongPassword, "Неверное имя пользователя или пароль картотеки"});
    check({"no such database, server in Russian", cluster->Uri("no_such_book"), PgCluster::Password,
           ServerProblem::NoDatabase, "На сервере 127.0.0.1:"});
    ASSERT_TRUE(cluster->SetMessages("C"));
}

TEST(BookAddress, ServerUrisAndFiles) {
    book::BookAddress file = book::ReadBookAddress("/home/master/book.sqlite");
    EXPECT_EQ(file.engine, Engine::Sqlite);
    EXPECT_EQ(file.path, "/home/master/book.sqlite");

    book::BookAddress server = book::ReadBookAddress(
        "postgresql://bench@10.0.0.5:6432/shop?sslmode=verify-full&sslrootcert=/etc/ca%20shop.crt");
    EXPECT_EQ(server.engine, Engine::Postgres);
    EXPECT_TRUE(server.error.isEmpty()) << server.error.toStdString();
    EXPECT_EQ(server.host, "10.0.0.5");
    EXPECT_EQ(server.port, 6432);
    EXPECT_EQ(server.database, "shop");
    EXPECT_EQ(server.user, "bench");
    EXPECT_EQ(server.Shown(), "postgresql://bench@10.0.0.5:6432/shop");
    EXPECT_EQ(book::ConnectOptions(server),
              "sslmode='verify-full' sslrootcert='/etc/ca shop.crt' connect_timeout=10");
    EXPECT_EQ(book::ConnectOptions(book::ReadBookAddress("postgres://u@h/db?connect_timeout=3")),
              "connect_timeout='3'");
    EXPECT_EQ(book::ReadBookAddress("postgresql://u@[::1]/db").Shown(),
              "postgresql://u@[::1]:5432/db");
    EXPECT_EQ(book::ReadBookAddress("postgresql://u@/db?host=/run/pg").host, "/run/pg");

    struct Refused {
        const char* uri;
        const char* says;
    };
    for (const Refused& r : std::vector<Refused>{
             {"postgresql://bench:Secret99@host/db", "Пароль в адресе книги не пишут"},
             {"postgresql://bench@host/db?password=Secret99", "Пароль в адресе книги не пишут"},
             {"postgresql://bench@host/", "В адресе книги не указана база"},
             {"postgresql://bench@host/db?sslrootcert=a;b", "В параметре sslrootcert"},
             {"postgresql://bench@host/db?port=x", "Порт в адресе книги — не число"}}) {
        book::BookAddress address = book::ReadBookAddress(r.uri);
        EXPECT_TRUE(address.error.startsWith(QString::fromUtf8(r.says)))
            << r.uri << ": " << address.error.toStdString();
        EXPECT_FALSE(address.error.contains("Secret99")) << r.uri;
        Store store(r.uri);
        EXPECT_FALSE(store.usable()) << r.uri;
        EXPECT_EQ(store.message(), address.error);
    }
}

// libpq's words for what the live server cannot be made to do here (a network that drops
// packets, a connection cut in the middle), in its English and its Russian.
TEST(BookServerFailures, LibpqTextsInBothLanguages) {
    using book::ServerProblem;
    const book::BookAddress address = book::ReadBookAddress("postgresql://bench@10.0.0.5/shop");
    struct Case {
        const char* text;
        ServerProblem problem;
    };
    for (const Case& c : std::vector<Case>{
             {"connection to server at \"10.0.0.5\", port 5432 failed: timeout expired",
              ServerProblem::NoRoute},
             {"подключиться к серверу \"10.0.0.5\", порту 5432 не удалось: тайм-аут",
              ServerProblem::NoRoute},
             {"connection to server at \"10.0.0.5\", port 5432 failed: No route to host",
              ServerProblem::NoRoute},
             {"подключиться к серверу \"10.0.0.5\", порту 5432 не удалось: В соединении отказано",
              ServerProblem::Refused},
             {"server closed the connection unexpectedly\n\tThis probably means the server "
              "terminated abnormally",
              ServerProblem::Lost},
             {"нет соединения с сервером", ServerProblem::Lost},
             {"FATAL:  sorry, too many clients already", ServerProblem::Other},
         }) {
        book::ServerFailure f = book::ClassifyConnectionFailure(QString::fromUtf8(c.text), address);
        EXPECT_EQ(f.problem, c.problem) << c.text << " -> " << f.message.toStdString();
        EXPECT_TRUE(f.message.contains("10.0.0.5:5432")) << f.message.toStdString();
    }
}

TEST(BookErrors, EngineCodesMeanTheSameToTheStore) {
    using book::ErrorKind;
    struct Case {
        Engine engine;
        const char* code;
        const char* text;
        ErrorKind kind;
    };
    for (const Case& c : std::vector<Case>{
             {Engine::Sqlite, "5", "database is locked", ErrorKind::Busy},
             {Engine::Sqlite, "517", "database is locked", ErrorKind::Busy},
             {Engine::Sqlite, "13", "database or disk is full", ErrorKind::Full},
             {Engine::Sqlite, "26", "file is not a database", ErrorKind::Damaged},
             {Engine::Sqlite, "2067", "UNIQUE constraint failed: packs.label_key",
              ErrorKind::Unique},
             {Engine::Sqlite, "787", "FOREIGN KEY constraint failed", ErrorKind::Constraint},
             {Engine::Postgres, "23505", "duplicate key", ErrorKind::Unique},
             {Engine::Postgres, "23503", "foreign key", ErrorKind::Constraint},
             {Engine::Postgres, "53100", "could not extend file", ErrorKind::Full},
             {Engine::Postgres, "40001", "could not serialize access", ErrorKind::Conflict},
             {Engine::Postgres, "40P01", "deadlock detected", ErrorKind::Conflict},
             {Engine::Postgres, "55P03", "canceling statement due to lock timeout",
              ErrorKind::Busy},
             {Engine::Postgres, "08006", "connection failure", ErrorKind::Unreachable},
             {Engine::Postgres, "57P01", "terminating connection", ErrorKind::Unreachable},
             {Engine::Postgres, "", "server closed the connection unexpectedly",
              ErrorKind::Unreachable},
             {Engine::Postgres, "25006", "read-only transaction", ErrorKind::ReadOnly},
             {Engine::Postgres, "42P01", "relation does not exist", ErrorKind::Other},
         }) {
        EXPECT_EQ(book::KindOfError(c.engine, c.code, c.text), c.kind) << c.code << " " << c.text;
    }
}

// Donor proposals: within ±5 % of the fine pairs' median capacity, at most 1.2 times their
// median resistance, closest first, each donor pair once.
TEST(DonorMatch, ClosestFittingDonorPairsEachOnce) {
    std::vector<PairRow> pack = Rows({4000, 4000, 2000, 4000, 2000, 4000, 2000, 4000, 4000, 4000});
    auto donor = [](int pair, double capacity, std::optional<double> r) {
        return book::DonorPair{7, "Донор", 70, pair, capacity, r};
    };
    std::vector<book::DonorPair> stock{
        donor(1, 3700, 80), donor(2, 4000, 140), donor(3, 4050, 80),          donor(4, 3900, 95),
        donor(5, 4200, 80), donor(6, 4201, 80),  donor(7, 4000, std::nullopt)};
    std::vector<book::Proposal> proposals = book::ProposeDonors(pack, stock);
    ASSERT_EQ(proposals.size(), 3u);
    EXPECT_EQ(proposals[0].pair, 3);
    EXPECT_EQ(proposals[0].donor->pair, 3);
    EXPECT_EQ(proposals[1].pair, 5);
    EXPECT_EQ(proposals[1].donor->pair, 4);
    EXPECT_EQ(proposals[2].pair, 7);
    EXPECT_EQ(proposals[2].donor->pair, 5) << "4200 is 5 % of 4000: still within";
    std::vector<book::Proposal> fewer = book::ProposeDonors(pack, {donor(3, 4050, 80)});
    EXPECT_TRUE(fewer[0].donor);
    EXPECT_FALSE(fewer[1].donor);
    EXPECT_FALSE(fewer[2].donor);
}

}  // namespace
