/*
 * Runs the book command-line tool as a child process against a book file or a book on a throw-away
 * PostgreSQL server, and checks its output lines, exit status and what it leaves in the book.
 * BookTool starts the tool in an environment built by ToolEnvironment, waits up to a minute, and
 * returns the status, both output streams and the elapsed time as a ToolRun. The tests then open
 * the same book through book::Store to check the figures directly. BookToolTest runs each shared
 * test once per engine; SetUp skips the server case when no server is available. The server-only
 * tests stop and restart the cluster, and they start it again before any assertion that could end
 * the test early.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <thread>

#include "book/book_fixture.h"
#include "book/book_store.h"
#include "report/report_settings.h"
#include "support/pg_cluster.h"
#include "support/report_fixture.h"

namespace {

using book::Engine;

// Result of one tool run: status stays -1 when the tool did not finish within the wait or did not
// exit normally, and ms is measured only when it finished.
struct ToolRun {
    int status = -1;
    QString out, err;
    qint64 ms = 0;
};

// The environment vandrel-book runs in: the test's, with libpq's password sources as
// `password` says (none: neither PGPASSWORD nor a password file).
QProcessEnvironment ToolEnvironment(const QString& password = PgCluster::Password) {
    // Starts from the test's own environment so the tool inherits whatever else the test runs
    // with.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("PGPASSWORD");
    // Pointing PGPASSFILE at a path that does not exist keeps libpq from reading the user's own
    // password file, so the only password source is the one set here.
    env.insert("PGPASSFILE", "/nonexistent/pgpass");
    // An empty password leaves PGPASSWORD unset; the caller then supplies its own source, as the
    // password-file case does.
    if (!password.isEmpty())
        env.insert("PGPASSWORD", password);
    return env;
}

// Blocks until the tool ends or 60 s pass; the returned ToolRun is the only record of the run, so
// callers that need every run keep them themselves.
ToolRun BookTool(const QStringList& arguments, const QProcessEnvironment& env = ToolEnvironment()) {
    QProcess tool;
    QElapsedTimer clock;
    clock.start();
    tool.setProcessEnvironment(env);
    tool.start(VANDREL_BOOK_PATH, arguments);
    ToolRun run;
    // On timeout the run comes back with status -1 and empty output; the QProcess going out of
    // scope then ends the child.
    if (!tool.waitForFinished(60000))
        return run;
    run.ms = clock.elapsed();
    // A crash is reported as -1, so it can never pass for an exit code of 0.
    run.status = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    run.out = QString::fromUtf8(tool.readAllStandardOutput());
    run.err = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

QStringList Lines(const QString& text) {
    // SkipEmptyParts drops the empty piece after the final newline, so output can be compared as a
    // plain list of lines.
    return text.split('\n', Qt::SkipEmptyParts);
}

const std::vector<int> PackCharges{2000, 3000, 4000, 4500};
// The donor's pairs reach 13 V at 3700 (out of ±5 % of 4000), 4000 with 140 mΩ (too high),
// 4050, 3900, 4200 (the edge) and 4600 (out).
const std::vector<int> DonorCapacities{3700, 4000, 4050, 3900, 4200, 4600, 4600, 4600, 4600, 4600};
const std::vector<int> DonorCharges{3700, 3800, 3900, 4000, 4050, 4200, 4600, 4700};

// The same commands on a book file and on a book on the throw-away server.
class BookToolTest : public ::testing::TestWithParam<Engine> {
  protected:
    // For a file book the path is only named here; the tool creates the file on first use.
    void SetUp() override {
        if (GetParam() == Engine::Sqlite) {
            book = dir.filePath("book.sqlite");
            return;
        }
        std::string why;
        // ServerBook either gives a fresh book address on the test server or fills `why`, and the
        // test is then skipped with that reason.
        std::optional<QString> server = PgCluster::ServerBook(why);
        if (!server)
            GTEST_SKIP() << why;
        book = *server;
        ASSERT_FALSE(book.isEmpty());
    }
    // Removes PGPASSWORD from this process's environment after each test, so a value present there
    // cannot carry into the next test.
    void TearDown() override { unsetenv("PGPASSWORD"); }
    const QString& Book() const { return book; }
    // Writes a log into a subfolder of the temporary folder, creating the folder first, and
    // returns the path WriteFile reports.
    QString Log(const QString& folder, const QString& name, const std::string& bytes) {
        QDir().mkpath(dir.filePath(folder));
        return WriteFile(dir.filePath(folder + "/" + name), bytes);
    }
    // The pack's first discharge: pairs 3, 5, 7 and 9 at 2000 mAh; its last: 7 and 9.
    void PackLogs() {
        // The file names carry the day (01, 05, 10), so the first pack log sorts before the last
        // and the donor's lies between them.
        before = Log("pack", "DC 2026.12.01 090000.log",
                     KnownDischarge("Discharging Akva 2026.12.01 090000",
                                    {4000, 4000, 2000, 4000, 2000, 4000, 2000, 4000, 2000, 4000},
                                    PackCharges));
        after = Log("pack", "DC 2026.12.10 090000.log",
                    KnownDischarge("Discharging Akva 2026.12.10 090000",
                                   {4000, 4000, 4000, 4000, 4000, 4000, 2000, 4000, 2000, 4000},
                                   PackCharges));
        donor = Log("donor", "DC 2026.12.05 090000.log",
                    KnownDischarge("Discharging Akva 2026.12.05 090000", DonorCapacities,
                                   DonorCharges, 0.3));
    }
    QTemporaryDir dir;
    QString book;
    QString before, after, donor;
};

// The name generator gives each instance an engine suffix, so a test filter can pick one engine.
INSTANTIATE_TEST_SUITE_P(Engines, BookToolTest, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         [](const auto& info) {
                             return info.param == Engine::Sqlite ? "Sqlite" : "Postgres";
                         });

// A folder with two good logs and one broken one: the good ones are recorded, the broken one is
// reported, and the exit status is 1 because one log failed.
TEST_P(BookToolTest, ImportCyclesAndKnownFigures) {
    PackLogs();
    // A log the loader rejects, so the import must report it and still record the others.
    Log("pack", "DC broken.log", "Discharging Akva 2026.12.11 090000\r\nQ=1 I=x\r\nQ=2 I=1\r\n");
    ToolRun import =
        BookTool({"import", dir.filePath("pack"), "--pack", "А123ВС", "--book", Book()});
    EXPECT_EQ(import.status, 1) << "one log did not load";
    QStringList lines = Lines(import.out);
    // Four lines: the new pack, each recorded log with its count of pairs to replace, then the
    // failure; the weak pairs 3, 5, 7, 9 and then 7, 9 give the counts 4 and 2.
    ASSERT_EQ(lines.size(), 4) << import.out.toStdString() << import.err.toStdString();
    EXPECT_EQ(lines[0], "Новый пакет: А123ВС");
    EXPECT_EQ(lines[1], "Записан: " + before + " (пар на замену: 4)");
    EXPECT_EQ(lines[2], "Записан: " + after + " (пар на замену: 2)");
    EXPECT_TRUE(lines[3].startsWith("Не записан: " + dir.filePath("pack/DC broken.log") + ": "))
        << lines[3].toStdString();

    // Importing the same paths again is not a failure: both are skipped, the status is 0, and no
    // pack has to be named.
    ToolRun again = BookTool({"import", before, after, "--book", Book()});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(Lines(again.out),
              QStringList({"Пропущен, уже в книге: " + before, "Пропущен, уже в книге: " + after}));

    // The pack is named in lower case here, so the lookup must ignore case for Cyrillic letters
    // too; each line is tab-separated and ends with the log's path.
    ToolRun cycles = BookTool({"cycles", "а123вс", "--book", Book()});
    EXPECT_EQ(cycles.status, 0) << cycles.err.toStdString();
    EXPECT_EQ(Lines(cycles.out),
              QStringList({"2026-12-01 09:00:00\tразряд\tAqua\t4500\t3, 5, 7, 9\t" + before,
                           "2026-12-10 09:00:00\tразряд\tAqua\t4500\t7, 9\t" + after}));

    // The book is opened directly to check what the import stored; PairFigures gives one row per
    // pair, index 0 being pair 1.
    book::Store store(Book());
    std::optional<book::Cycle> first = store.CycleByPath(before);
    ASSERT_TRUE(first);
    std::vector<book::PairRow> pairs = store.PairFigures(first->id);
    ASSERT_EQ(pairs.size(), 10u);
    EXPECT_EQ(*pairs[0].capacity, 4000);
    EXPECT_EQ(*pairs[2].capacity, 2000);
    EXPECT_NEAR(*pairs[2].sharePercent, 50, 1e-9);
    EXPECT_NEAR(*pairs[0].resistance, 80, 1e-3);
    EXPECT_NEAR(pairs[0].lowestVoltage, 12.9, 1e-5);

    // A part of the label finds the pack; the empty fields between label and count are the pack's
    // facts, none set here, and the 2 matches the two cycles recorded under it.
    ToolRun packs = BookTool({"packs", "а12", "--book", Book()});
    EXPECT_EQ(packs.out, "А123ВС\t\t\t\t\t2\n");
    // An unknown pack ends with status 1 and a message naming it.
    ToolRun none = BookTool({"cycles", "нет такого", "--book", Book()});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.err.contains("в книге нет пакета «нет такого»"));
}

// The last pack cycle leaves pairs 7 and 9 weak; of the donor's pairs within ±5 % of 4000 (3800 to
// 4200) and not too resistive, pair 3 at 4050 is closest (50 off), then pair 4 at 3900 (100 off),
// then pair 5 at 4200 (200 off).
TEST_P(BookToolTest, MatchProposesTheKnownDonorPairs) {
    PackLogs();
    ASSERT_EQ(BookTool({"import", before, after, "--pack", "А123ВС", "--book", Book()}).status, 0);
    // --donor marks the new pack as a donor, so its pairs are offered by match.
    ToolRun d = BookTool({"import", donor, "--pack", "Донор-1", "--donor", "--book", Book()});
    ASSERT_EQ(d.status, 0) << d.out.toStdString() << d.err.toStdString();

    ToolRun match = BookTool({"match", "А123ВС", "--book", Book()});
    EXPECT_EQ(match.status, 0) << match.err.toStdString();
    // Each line gives pack pair, donor label, donor pair, capacity and resistance; the resistance
    // is printed with the locale's decimal separator, so the expected text is built with it.
    EXPECT_EQ(
        Lines(match.out),
        QStringList({"7\tДонор-1\t3\t4050\t80" + QString(numtext::DecimalSeparator()) + "0",
                     "9\tДонор-1\t4\t3900\t80" + QString(numtext::DecimalSeparator()) + "0"}));

    // Pair 7 replaced with donor pair 3: pair 9 takes the next closest, donor pair 4.
    {
        book::Store store(Book());
        std::optional<book::Pack> pack = store.PackByLabel("А123ВС");
        std::optional<book::Pack> donorPack = store.PackByLabel("Донор-1");
        // A swap of pack pair 7 for donor pair 3 from the donor's last discharge; the id is 0 and
        // the last two fields are left empty.
        book::Swap swap{
            0, pack->id, 7, store.LastDischarge(donorPack->id)->id, donorPack->id, "Донор-1",
            3, {},       {}};
        // AddSwap returns a failure that tests false on success.
        ASSERT_FALSE(store.AddSwap(swap));
        book::Swap twice = swap;
        // The same donor pair cannot be given twice; the second add reports a duplicate.
        EXPECT_EQ(store.AddSwap(twice).cause, book::Failure::Cause::Duplicate)
            << "a donor pair goes once";
    }
    // With pair 7 done and donor pair 3 taken, pair 9 keeps donor pair 4, its closest left.
    ToolRun next = BookTool({"match", "А123ВС", "--book", Book()});
    EXPECT_EQ(Lines(next.out), QStringList({"9\tДонор-1\t4\t3900\t80" +
                                            QString(numtext::DecimalSeparator()) + "0"}));
}

TEST_P(BookToolTest, CompareWritesTheBeforeAndAfterReport) {
    PackLogs();
    ASSERT_EQ(BookTool({"import", before, after, "--pack", "А123ВС", "--book", Book()}).status, 0);
    // The shop name holds a semicolon, which must come back whole in a single CSV cell.
    report::StoreShop("Ток; и Ко", "Петров");
    QString out = dir.filePath("out");
    // --csv adds the CSV file next to the PDF, and the tool prints each file it wrote.
    ToolRun compare = BookTool({"compare", "А123ВС", "--out", out, "--csv", "--book", Book()});
    EXPECT_EQ(compare.status, 0) << compare.err.toStdString();
    QString pdf = QDir(out).filePath("А123ВС до и после.pdf");
    QString csv = QDir(out).filePath("А123ВС до и после.csv");
    EXPECT_EQ(Lines(compare.out), QStringList({pdf, csv}));
    std::vector<QStringList> rows = CsvRows(csv);
    // Three rows of facts and one more precede the ten pairs, so pair n sits at row n + 3: pair 3
    // at row 6, pair 7 at row 10.
    ASSERT_EQ(rows.size(), 14u);
    EXPECT_EQ(rows[0], QStringList({"Пакет", "А123ВС"}));
    EXPECT_EQ(rows[1], QStringList({"Мастерская", "Ток; и Ко"}));
    EXPECT_EQ(rows[2], QStringList({"Техник", "Петров"}));
    // Pair 3 went from 2000 to 4000, a change of +2000; its verdict was replace before and normal
    // after.
    EXPECT_EQ(rows[6].mid(0, 4), QStringList({"3", "2000", "4000", "+2000"}));
    EXPECT_EQ(rows[6].mid(8), QStringList({"заменить", "норма"}));
    EXPECT_EQ(rows[10].mid(0, 4), QStringList({"7", "2000", "2000", "0"}));
    QString text = PdfText(pdf);
    // Clears the shop and technician once the files are written, so they do not carry into later
    // tests.
    report::StoreShop({}, {});
    EXPECT_TRUE(text.contains("Пакет «А123ВС»: до и после")) << text.toStdString();
    EXPECT_TRUE(text.contains("Мастерская: Ток; и Ко")) << text.toStdString();
    EXPECT_TRUE(text.contains("Техник: Петров")) << text.toStdString();
    EXPECT_TRUE(text.contains("Заменить по второму циклу: 7, 9")) << text.toStdString();

    // A second report into the same folder is refused with status 1 because the PDF is already
    // there; nothing is written over.
    ToolRun twice = BookTool({"compare", "А123ВС", "--out", out, "--book", Book()});
    EXPECT_EQ(twice.status, 1);
    EXPECT_TRUE(twice.err.contains("Файл уже есть")) << twice.err.toStdString();
}

// Status 2 is for a usage error (no command, an unknown one, --book with no value); a file that is
// not a book is status 1 with its path and a message that it is damaged.
TEST(BookToolFile, UsageAndBadBooks) {
    QTemporaryDir dir;
    const QString book = dir.filePath("book.sqlite");
    EXPECT_EQ(BookTool({}).status, 2);
    EXPECT_EQ(BookTool({"fly", "--book", book}).status, 2);
    EXPECT_EQ(BookTool({"cycles", "--book"}).status, 2);
    QString notABook = WriteFile(dir.filePath("notes.sqlite"), "записки, не книга\n");
    ToolRun damaged = BookTool({"packs", "--book", notABook});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_TRUE(damaged.err.contains(notABook)) << damaged.err.toStdString();
    EXPECT_TRUE(damaged.err.contains("повреждён")) << damaged.err.toStdString();
}

// A server's book from the command line: the password as libpq finds it, never on the
// command line nor in what the tool says; a stopped server or a wrong password end it
// with 1 and a message well within 30 s.
TEST(BookToolServer, PasswordFromLibpqAndClearFailures) {
    std::string why;
    PgCluster* cluster = PgCluster::Get(why);
    if (!cluster)
        GTEST_SKIP() << why;
    const QString book = cluster->NewBook();
    const QString database = book.section('/', 3).section('?', 0, 0);
    std::vector<ToolRun> runs;
    // Every run is kept so the final loop can check that none of them printed the password.
    auto run = [&](const QStringList& arguments, const QProcessEnvironment& env) {
        runs.push_back(BookTool(arguments, env));
        return runs.back();
    };

    ToolRun fromEnvironment = run({"packs", "--book", book}, ToolEnvironment());
    EXPECT_EQ(fromEnvironment.status, 0) << fromEnvironment.err.toStdString();

    QTemporaryDir home;
    // No PGPASSWORD here: the password comes only from the file PGPASSFILE names.
    QProcessEnvironment withFile = ToolEnvironment("");
    withFile.insert("PGPASSFILE", home.filePath(".pgpass"));
    // One line in the password file's host:port:database:user:password form, matching this server
    // and book.
    WriteFile(home.filePath(".pgpass"), QString("127.0.0.1:%1:%2:%3:%4\n")
                                            .arg(cluster->port())
                                            .arg(database, PgCluster::User, PgCluster::Password)
                                            .toStdString());
    // libpq ignores a password file that group or others can read, so the file is made readable by
    // its owner only.
    QFile::setPermissions(home.filePath(".pgpass"), QFile::ReadOwner | QFile::WriteOwner);
    ToolRun fromFile = run({"import", "--book", book, "--pack", "П1",
                            WriteFile(home.filePath("DC 1.log"),
                                      KnownDischarge("Discharging Akva 2026.12.01 090000",
                                                     std::vector<int>(10, 4000), PackCharges))},
                           withFile);
    EXPECT_EQ(fromFile.status, 0) << fromFile.out.toStdString() << fromFile.err.toStdString();

    // A wrong password ends with status 1 and a plain message, and must not hang: it has to finish
    // well under 30 s.
    ToolRun wrong = run({"packs", "--book", book}, ToolEnvironment("not-the-password"));
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(wrong.err.contains("Неверное имя пользователя или пароль картотеки"))
        << wrong.err.toStdString();
    EXPECT_LT(wrong.ms, 30000);

    QString withPassword = book;
    // The password put into the address's user part is refused as a usage error, status 2, before
    // any connection.
    withPassword.replace("bench@", QString("bench:%1@").arg(PgCluster::Password));
    ToolRun inUri = run({"packs", "--book", withPassword}, ToolEnvironment());
    EXPECT_EQ(inUri.status, 2);
    EXPECT_TRUE(inUri.err.contains("Пароль в адресе книги не пишут")) << inUri.err.toStdString();

    // The server is started again before any expectation, so later tests find it running even when
    // these checks fail.
    ASSERT_TRUE(cluster->Stop());
    ToolRun stopped = run({"packs", "--book", cluster->Uri(database)}, ToolEnvironment());
    ASSERT_TRUE(cluster->Start());
    EXPECT_EQ(stopped.status, 1);
    EXPECT_TRUE(stopped.err.contains("Сервер картотеки отказал в соединении: 127.0.0.1:" +
                                     QString::number(cluster->port())))
        << stopped.err.toStdString();
    EXPECT_LT(stopped.ms, 30000);

    // No run, failed or not, may show the password in either stream.
    for (const ToolRun& r : runs) {
        EXPECT_FALSE(r.out.contains(PgCluster::Password)) << r.out.toStdString();
        EXPECT_FALSE(r.err.contains(PgCluster::Password)) << r.err.toStdString();
    }
}

// Two programs recording into one book at once, some logs in common: every log once.
TEST_P(BookToolTest, TwoProcessesRecordIntoOneBook) {
    // Thirty logs: the first process gets logs 1 to 20, the second 11 to 30, so logs 11 to 20 are
    // named by both.
    QStringList first, second;
    for (int i = 1; i <= 30; ++i) {
        // The day is i % 28 + 1, so logs 28 to 30 reuse days 1 to 3; the file names still differ.
        QString log =
            Log("many", QString("DC %1.log").arg(i, 2, 10, QChar('0')),
                KnownDischarge(QString("Discharging Akva 2026.12.%1 090000")
                                   .arg(i % 28 + 1, 2, 10, QChar('0'))
                                   .toStdString(),
                               {4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000, 4000},
                               PackCharges));
        if (i <= 20)
            first << log;
        if (i > 10)
            second << log;
    }
    QProcess a, b;
    QProcessEnvironment env = ToolEnvironment();
    a.setProcessEnvironment(env);
    b.setProcessEnvironment(env);
    // The first process names no pack; the second puts every log it names under «Общий», including
    // those the first may record before it.
    a.start(VANDREL_BOOK_PATH, QStringList{"import"} + first + QStringList{"--book", Book()});
    b.start(VANDREL_BOOK_PATH,
            QStringList{"import"} + second + QStringList{"--pack", "Общий", "--book", Book()});
    ASSERT_TRUE(a.waitForFinished(120000));
    ASSERT_TRUE(b.waitForFinished(120000));
    EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardOutput().toStdString()
                               << a.readAllStandardError().toStdString();
    EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardOutput().toStdString()
                               << b.readAllStandardError().toStdString();
    book::Store store(Book());
    std::optional<book::Pack> shared = store.PackByLabel("Общий");
    ASSERT_TRUE(shared);
    size_t assigned = store.Cycles(shared->id).size();
    size_t unassigned = store.Cycles(std::nullopt).size();
    // Each of the thirty logs is recorded once, whichever process reached it first.
    EXPECT_EQ(assigned + unassigned, 30u);
    // The second process named twenty logs, and all of them end under its pack, the ten shared
    // ones included.
    EXPECT_EQ(assigned, 20u) << "every log the second named is under its pack";
    for (const book::Cycle& c : store.Cycles(shared->id))
        EXPECT_EQ(store.PairFigures(c.id).size(), 10u);
}

// The server stopped in the middle of an import: the import says so and ends; run again once
// the server is back, it finishes, and every log is in the book once with its figures.
TEST(BookToolServer, ImportCutByTheServerFinishesOnRestartWithoutDoubles) {
    std::string why;
    PgCluster* cluster = PgCluster::Get(why);
    if (!cluster)
        GTEST_SKIP() << why;
    const QString book = cluster->NewBook();
    QTemporaryDir dir;
    // The dates are month i / 28 % 12 + 1 and day i % 28 + 1, so each of the 300 logs has its own
    // date; log 29, for example, is 2 February.
    constexpr int Logs = 300;
    for (int i = 0; i < Logs; ++i) {
        WriteFile(dir.filePath(QString("DC %1.log").arg(i, 3, 10, QChar('0'))),
                  KnownDischarge(QString("Discharging Akva 2026.%1.%2 090000")
                                     .arg(i / 28 % 12 + 1, 2, 10, QChar('0'))
                                     .arg(i % 28 + 1, 2, 10, QChar('0'))
                                     .toStdString(),
                                 std::vector<int>(10, 4000), PackCharges));
    }
    // Counts every cycle in the book through a fresh connection that carries the password itself,
    // so counting does not depend on the environment.
    auto recorded = [&] {
        book::Store store(book, book::Store::DefaultWaitMs, PgCluster::Password);
        return store.Cycles(std::nullopt).size();
    };
    QProcess cut;
    cut.setProcessEnvironment(ToolEnvironment());
    cut.start(VANDREL_BOOK_PATH, {"import", dir.path(), "--book", book});
    // Polls every 20 ms until twenty cycles are in, or the tool has already ended.
    while (recorded() < 20 && cut.state() != QProcess::NotRunning)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(cluster->Stop());
    // With the server gone the tool must end by itself within a minute.
    ASSERT_TRUE(cut.waitForFinished(60000));
    const QString err = QString::fromUtf8(cut.readAllStandardError());
    const QString out = QString::fromUtf8(cut.readAllStandardOutput());
    // Started again before the assertions, so the later steps and other tests find the server up.
    ASSERT_TRUE(cluster->Start());
    // Status 0 would mean the whole import finished before the stop, leaving nothing to resume.
    ASSERT_EQ(cut.exitCode(), 1) << "the import ran to its end before the server stopped";
    // The message may say the link broke or the server stopped, depending on where the import was
    // when it stopped.
    EXPECT_TRUE((out + err).contains(QRegularExpression(
        "Не записан: .*: (Связь с сервером картотеки|Сервер картотеки) 127.0.0.1:" +
        QString::number(cluster->port()) + " (прервалась|остановлен)")))
        << out.toStdString() << err.toStdString();
    const size_t before = recorded();
    EXPECT_GE(before, 20u);
    EXPECT_LT(before, size_t(Logs));

    // The second run skips exactly the logs the first recorded and records the rest, so none is
    // recorded twice.
    ToolRun again = BookTool({"import", dir.path(), "--book", book});
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_EQ(size_t(again.out.count("Пропущен, уже в книге")), before);
    book::Store store(book, book::Store::DefaultWaitMs, PgCluster::Password);
    std::vector<book::Cycle> cycles = store.Cycles(std::nullopt);
    // Every log is in the book once, each with all ten pairs' figures, and no two cycles share a
    // path.
    EXPECT_EQ(cycles.size(), size_t(Logs));
    QSet<QString> paths;
    for (const book::Cycle& c : cycles) {
        paths.insert(c.logPath);
        EXPECT_EQ(store.PairFigures(c.id).size(), 10u) << c.logPath.toStdString();
    }
    EXPECT_EQ(paths.size(), Logs);
}

}  // namespace
