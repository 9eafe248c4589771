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
#include <memory>
#include <thread>

#include "book/book_schema.h"
#include "book/book_store.h"
#include "book/donor_match.h"
#include "support/unprivileged.h"

namespace {

using book::Cycle;
using book::Failure;
using book::Pack;
using book::PairRow;
using book::Store;

// A plain connection to the file, beside the store's, as another tool would open it.
class Raw {
  public:
    explicit Raw(const QString& path) : name(QUuid::createUuid().toString()) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        db.setDatabaseName(path);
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
    QVariant Value(const QString& sql) {
        QSqlQuery q(QSqlDatabase::database(name, false));
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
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

class BookStoreTest : public ::testing::Test {
  protected:
    QString Path() const { return dir.filePath("book.sqlite"); }
    QTemporaryDir dir;
};

TEST_F(BookStoreTest, NewBookIsWalWithForeignKeysAtTheCurrentVersion) {
    {
        Store store(Path());
        ASSERT_EQ(store.state(), Store::State::Open) << store.message().toStdString();
        EXPECT_EQ(store.version(), book::CurrentVersion());
    }
    Raw raw(Path());
    EXPECT_EQ(raw.Value("PRAGMA journal_mode").toString(), "wal");
    EXPECT_EQ(raw.Value("PRAGMA user_version").toInt(), book::CurrentVersion());
    for (const char* table : {"packs", "cycles", "pair_figures", "swaps"}) {
        EXPECT_EQ(
            raw.Value(QString("SELECT COUNT(*) FROM sqlite_master WHERE name = '%1'").arg(table))
                .toInt(),
            1)
            << table;
    }
}

TEST_F(BookStoreTest, MigratesABookOfVersionOneKeepingItsRecords) {
    {
        Raw raw(Path());
        for (const QString& statement : book::Migrations(book::Engine::Sqlite).front().statements)
            ASSERT_TRUE(raw.Exec(statement)) << statement.toStdString();
        ASSERT_TRUE(raw.Exec("PRAGMA user_version = 1"));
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

TEST_F(BookStoreTest, PacksCyclesAndSearchKeepUserTextsAsData) {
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

TEST_F(BookStoreTest, CycleStartedThenEndedAndMissingLogsMarked) {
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

TEST_F(BookStoreTest, NewerBookOpensReadOnlyAndStaysAtItsVersion) {
    {
        Store store(Path());
        Pack pack = NewPack("P1");
        ASSERT_FALSE(store.AddPack(pack));
    }
    {
        Raw raw(Path());
        ASSERT_TRUE(raw.Exec("PRAGMA user_version = 99"));
    }
    Store store(Path());
    EXPECT_EQ(store.state(), Store::State::ReadOnly);
    EXPECT_TRUE(store.message().contains("более новой версией программы"))
        << store.message().toStdString();
    EXPECT_TRUE(store.message().contains(QDir::toNativeSeparators(Path())));
    EXPECT_TRUE(store.PackByLabel("P1")) << "what can be read is read";
    Pack more = NewPack("P2");
    EXPECT_EQ(store.AddPack(more).cause, Failure::Cause::ReadOnly);
    Raw raw(Path());
    EXPECT_EQ(raw.Value("PRAGMA user_version").toInt(), 99);
    EXPECT_EQ(raw.Value("SELECT COUNT(*) FROM packs").toInt(), 1);
}

TEST_F(BookStoreTest, DamagedOrForeignFileIsNamedAndNeverWritten) {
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
TEST_F(BookStoreTest, LockedBookWaitsThenSaysSo) {
    { Store store(Path()); }
    auto holdLock = [&](int ms, std::atomic<bool>& held) {
        return std::thread([this, ms, &held] {
            Raw raw(Path());
            raw.Exec("BEGIN EXCLUSIVE");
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

// A full disk: the change rolls back and says so; the book keeps what it had.
TEST_F(BookStoreTest, FullDiskRollsBackTheChange) {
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

TEST_F(BookStoreTest, OrdinaryUserKeepsABook) {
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
