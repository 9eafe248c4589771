/*
 * Tests the book's server side: building the PostgreSQL address from the settings and reading it
 * back, keeping the server password out of the settings file, copying a local book into an empty
 * server book, the server dialog's check and transfer buttons, the layout of the book controls on
 * the settings page, and the window opening the server's book. Tests that need a database get it
 * from PgCluster and are skipped when none is available. The keyring test starts its own session
 * bus and keyring daemon, then runs this same test program again as a child on that bus. Helper
 * functions build packs and cycles and describe a book as sorted text, so two books compare by
 * content rather than by ids.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "app/program.h"
#include "app/user_settings.h"
#include "book/book_server.h"
#include "book/book_store.h"
#include "book/book_transfer.h"
#include "book/server_dialog.h"
#include "book/server_settings.h"
#include "support/helpers.h"
#include "support/pg_cluster.h"

namespace {

using book::ServerSettings;

// Port 5432 is the usual PostgreSQL port; the CA file stays empty unless given.
ServerSettings Server(const QString& host, const QString& user, const QString& database,
                      const QString& tls, const QString& ca = {}, int port = 5432) {
    ServerSettings s;
    s.host = host;
    s.port = port;
    s.user = user;
    s.database = database;
    s.tlsMode = tls;
    s.caFile = ca;
    return s;
}

// Whatever the user types, the URI reads back as the same server, user, database and
// protection, with no parameter of the user's own slipped in.
TEST(ServerUri, EveryTextReadsBackAsItselfInItsOwnPart) {
    // The cases put URI delimiters (@ : / ? & # %), an IPv6 literal, a socket directory, non-Latin
    // text and would-be sslmode or host parameters into every field, and each must come back in
    // its own field.
    const std::vector<ServerSettings> cases{
        Server("db.shop.local", "bench", "vandrel", "require"),
        Server("10.0.0.5", "bench", "book", "disable", {}, 6543),
        Server("::1", "bench", "book", "require"),
        Server("db", "a@b:c/d?e&sslmode=disable#f", "book", "require"),
        Server("db", "bench", "кни га/?&host=evil#x%20", "verify-full",
               "/etc/ssl/ca dir/ca&sslmode=disable#1.crt"),
        Server("evil.example?host=db&sslmode=disable", "bench", "book", "require"),
        Server("/var/run/postgresql", "bench", "book", "disable"),
        Server("сервер мастерской", "техник", "картотека", "verify-full", "/home/t/ca.pem"),
    };
    for (const ServerSettings& s : cases) {
        const QString uri = book::ServerUri(s);
        SCOPED_TRACE(uri.toStdString());
        book::BookAddress read = book::ReadBookAddress(uri);
        ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
        EXPECT_EQ(read.engine, book::Engine::Postgres);
        EXPECT_EQ(read.host, s.host);
        EXPECT_EQ(read.port, s.port);
        EXPECT_EQ(read.user, s.user);
        EXPECT_EQ(read.database, s.database);
        QStringList parameters;
        // The parameters must be exactly sslmode, plus sslrootcert only under verify-full, so
        // nothing typed into a field can add a parameter of its own.
        for (const auto& [key, value] : read.parameters)
            parameters << key + "=" + value;
        QStringList expected{"sslmode=" + s.tlsMode};
        if (s.tlsMode == "verify-full")
            expected << "sslrootcert=" + s.caFile;
        EXPECT_EQ(parameters, expected);
    }
    EXPECT_EQ(book::ServerUri(Server("db.shop.local", "bench", "vandrel", "require")),
              "postgresql://bench@db.shop.local:5432/vandrel?sslmode=require");
    // The slashes in the CA path are percent-encoded as %2F inside the query value.
    EXPECT_EQ(book::ServerUri(Server("db", "bench", "book", "verify-full", "/etc/ca.crt")),
              "postgresql://bench@db:5432/book?sslmode=verify-full&sslrootcert=%2Fetc%2Fca.crt");
    // Under disable a CA file that was given is left out of the address.
    EXPECT_EQ(book::ServerUri(Server("db", "bench", "book", "disable", "/etc/ca.crt")),
              "postgresql://bench@db:5432/book?sslmode=disable");
}

// Reads the raw settings file, so a secret is found even if the settings API never returns it.
QString SettingsFileText() {
    QFile file(UserSettings().fileName());
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// A Secret Service of the test's own: GNOME's keyring daemon on a private bus, its login
// keyring made and unlocked at once, in a data folder of its own.
class SecretService {
  public:
    // dbus-daemon prints its address on stdout, and if nothing arrives within 10 s, ready stays
    // false and the keyring test is skipped.
    SecretService() {
        bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!bus.waitForReadyRead(10000))
            return;
        address = QString::fromUtf8(bus.readLine()).trimmed();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", address);
        // The data and runtime folders point at the temporary folder, so the keyring files go
        // there and never touch the user's own.
        env.insert("XDG_DATA_HOME", data.path());
        env.insert("XDG_RUNTIME_DIR", data.path());
        daemon.setProcessEnvironment(env);
        daemon.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        if (!daemon.waitForStarted(5000))
            return;
        // The login keyring made and unlocked with a password of the test's own.
        daemon.write("vandrel-test-keyring");
        daemon.waitForBytesWritten(5000);
        // Closing stdin ends the unlock password the daemon is reading.
        daemon.closeWriteChannel();
        ready = true;
    }
    ~SecretService() {
        // The daemon is killed before the bus it sits on, and each process is waited for so none
        // outlives the test.
        for (QProcess* p : {&daemon, &bus}) {
            p->kill();
            p->waitForFinished();
        }
    }

    // Set only after the bus has given its address, the daemon has started and the unlock password
    // has been written.
    bool ready = false;
    // The bus address that the child test program is given.
    QString address;

  private:
    QProcess bus;
    QTemporaryDir data;
    QProcess daemon;
};

// Names the environment variable that marks the child run; its only check is that it is non-empty.
const char* const KeyringChild = "VANDREL_KEYRING_CHILD";
// A string distinctive enough that finding it in any message or file means the password leaked.
const char* const Secret = "Pw-only-in-keyring-8812";

// These are the settings kept for a server book, verifying the certificate against a CA file.
ServerSettings Shop() {
    ServerSettings s = Server("db.shop.local", "bench", "vandrel", "verify-full", "/etc/ca.crt");
    s.onServer = true;
    return s;
}

TEST(ServerPassword, KeptInThisRunOnlyWithoutAKeyringAndNeverInTheSettings) {
    UserSettings().clear();
    const ServerSettings s = Shop();
    book::WriteServerSettings(s);
    const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // With the bus address pointing at nothing, no keyring can answer, so the password falls back
    // to being held only for this run; the previous address is put back at the end.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    book::KeyringResult kept = book::WriteServerPassword(s, Secret);
    EXPECT_FALSE(kept.ok);
    EXPECT_TRUE(kept.message.startsWith("Пароль не сохранён: ")) << kept.message.toStdString();
    EXPECT_FALSE(kept.message.contains(Secret));
    book::KeyringResult read;
    EXPECT_EQ(book::ReadServerPassword(s, &read), Secret);
    EXPECT_FALSE(read.message.contains(Secret));
    EXPECT_EQ(book::ReadServerPassword(Server("other", "bench", "vandrel", "require")), "")
        << "a password is never sent to another server";
    EXPECT_EQ(book::ReadServerSettings(), s);
    EXPECT_FALSE(SettingsFileText().contains(Secret));
    EXPECT_TRUE(SettingsFileText().contains("db.shop.local"));
    // Deleting returns a result whose message must not carry the secret either, and afterwards the
    // run-only password is gone.
    EXPECT_FALSE(book::DeleteServerPassword(s).message.contains(Secret));
    EXPECT_EQ(book::ReadServerPassword(s), "");
    if (previous.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", previous);
}

// The keyring's half runs in a child program on the test's own bus: GLib ends a program
// whose session bus goes away, so the bus has to outlive the program that used it.
TEST(ServerPassword, KeptInTheSystemKeyring) {
    SecretService service;
    if (!service.ready)
        GTEST_SKIP() << "no Secret Service could be started here (dbus-daemon, gnome-keyring)";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", service.address);
    env.insert(KeyringChild, "1");
    child.setProcessEnvironment(env);
    // The child runs only the child test because of the filter, and the environment variable keeps
    // that test from skipping itself.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=ServerPasswordInChild.*"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString said = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
    // A skipped child would still exit 0 but report zero passed tests, so the text "1 test" is
    // also checked.
    EXPECT_TRUE(said.contains("[  PASSED  ] 1 test")) << said.toStdString();
}

TEST(ServerPasswordInChild, WrittenReadAndDeleted) {
    if (qEnvironmentVariableIsEmpty(KeyringChild))
        GTEST_SKIP() << "run by ServerPassword.KeptInTheSystemKeyring on its own bus";
    const ServerSettings s = Shop();
    book::WriteServerSettings(s);
    // The daemon answers once it has made its keyring.
    book::KeyringResult kept;
    // The first writes can fail while the daemon is still making its keyring, so writing is
    // retried for up to 10 s until one succeeds.
    WaitUntil([&] { return (kept = book::WriteServerPassword(s, Secret)).ok; }, 10000);
    ASSERT_TRUE(kept.ok) << kept.message.toStdString();
    book::KeyringResult read;
    EXPECT_EQ(book::ReadServerPassword(s, &read), Secret);
    EXPECT_TRUE(read.ok) << read.message.toStdString();
    EXPECT_FALSE(SettingsFileText().contains(Secret));
    EXPECT_TRUE(book::DeleteServerPassword(s).ok);
    EXPECT_EQ(book::ReadServerPassword(s), "");
}

// Fixed texts and a fixed creation time make packs made the same way in two books describe
// identically.
book::Pack NewPack(book::Store& store, const QString& label, bool donor = false) {
    book::Pack p;
    p.label = label;
    p.customer = "Иванов";
    p.donor = donor;
    p.created = QDateTime(QDate(2026, 3, 1), QTime(9, 0));
    EXPECT_FALSE(store.AddPack(p));
    return p;
}

// Each cycle lasts one hour, and the pair rows are derived from the capacities: pairs are numbered
// from 1, pair 1 never reached its voltage, the share is capacity / 50 (5000 gives 100), and a
// pair is marked for replacement below 4000, as with 3000.
book::Cycle NewCycle(book::Store& store, std::optional<qint64> pack, const QString& log, int day,
                     const std::vector<double>& capacities) {
    book::Cycle c;
    c.packId = pack;
    c.logPath = log;
    c.model = "Prius";
    c.started = QDateTime(QDate(2026, 3, day), QTime(10, 0));
    c.ended = c.started.addSecs(3600);
    c.qMah = 4000;
    c.pairs = static_cast<int>(capacities.size());
    c.logSize = 999;
    std::vector<book::PairRow> rows;
    for (size_t i = 0; i < capacities.size(); ++i) {
        book::PairRow r;
        r.pair = static_cast<int>(i) + 1;
        r.capacity = capacities[i];
        r.reachedVoltage = i != 0;
        r.sharePercent = capacities[i] / 50;
        r.startVoltage = 14;
        r.lowestVoltage = r.endVoltage = 12.9;
        r.replace = capacities[i] < 4000;
        rows.push_back(r);
    }
    EXPECT_FALSE(store.RecordCycle(c, rows));
    return c;
}

// What a book holds, by the texts the user sees rather than by the ids the engine gave.
QStringList Described(book::Store& store) {
    QStringList lines;
    // The list starts with no owner, so cycles without a pack get described too.
    std::vector<std::optional<qint64>> owners{std::nullopt};
    for (const book::Pack& p : store.FindPacks({})) {
        owners.push_back(p.id);
        lines << QString("pack %1 %2 donor=%3 cycles=%4 created=%5 used=%6")
                     .arg(p.label, p.customer)
                     .arg(p.donor)
                     .arg(p.cycles)
                     .arg(p.created.toString(Qt::ISODate), p.lastUsed.toString(Qt::ISODate));
        for (const book::Swap& s : store.Swaps(p.id)) {
            std::optional<book::Cycle> donor = store.CycleById(s.donorCycleId);
            lines << QString("swap %1 pair %2 from %3 pair %4 cycle %5 on %6")
                         .arg(p.label)
                         .arg(s.pair)
                         .arg(s.donorPackId ? store.PackById(*s.donorPackId)->label : "-")
                         .arg(s.donorPair)
                         .arg(donor ? donor->logPath : "?")
                         .arg(s.date.toString(Qt::ISODate));
        }
    }
    for (const std::optional<qint64>& owner : owners) {
        for (const book::Cycle& c : store.Cycles(owner)) {
            QString pairs;
            for (const book::PairRow& r : store.PairFigures(c.id))
                pairs += QString(" %1:%2/%3/%4")
                             .arg(r.pair)
                             .arg(*r.capacity)
                             .arg(r.reachedVoltage)
                             .arg(r.replace);
            lines << QString("cycle %1 of %2 %3 q=%4 replace=%5%6")
                         .arg(c.logPath, c.packLabel, c.started.toString(Qt::ISODate))
                         .arg(c.qMah.value_or(-1))
                         .arg(c.toReplace)
                         .arg(pairs);
        }
    }
    // Sorting removes any dependence on the order the engine returns rows in.
    lines.sort();
    return lines;
}

class BookTransferTest : public ::testing::Test {
  protected:
    // A connection may use only the password the test gives, because PGPASSWORD is removed and
    // PGPASSFILE points at a file that does not exist. The local book holds three packs (one with
    // no cycles), three cycles (one with no pack) and one swap that takes the donor's pair 2 for
    // the customer's pair 1.
    void SetUp() override {
        std::string why;
        cluster = PgCluster::Get(why);
        if (!cluster)
            GTEST_SKIP() << why;
        unsetenv("PGPASSWORD");
        setenv("PGPASSFILE", "/nonexistent/pgpass", 1);
        local = std::make_unique<book::Store>(dir.filePath("book.sqlite"));
        ASSERT_TRUE(local->writable());
        book::Pack customer = NewPack(*local, "А123ВС");
        book::Pack donor = NewPack(*local, "Донор-1", true);
        NewPack(*local, "Пустой");
        NewCycle(*local, customer.id, "/logs/a1.txt", 2, {3000, 5000, 5100});
        book::Cycle donorCycle = NewCycle(*local, donor.id, "/logs/d1.txt", 3, {5200, 5300});
        NewCycle(*local, std::nullopt, "/logs/loose.txt", 4, {4800});
        book::Swap swap;
        swap.packId = customer.id;
        swap.pair = 1;
        swap.donorCycleId = donorCycle.id;
        swap.donorPackId = donor.id;
        swap.donorLabel = donor.label;
        swap.donorPair = 2;
        swap.date = QDate(2026, 3, 5);
        ASSERT_FALSE(local->AddSwap(swap));
        // Ids on the server differ from the file's: a pack made there first moves them.
        server = cluster->NewBook();
    }
    // Undoes the PGPASSFILE setting so it does not reach tests outside this fixture.
    void TearDown() override { unsetenv("PGPASSFILE"); }

    PgCluster* cluster = nullptr;
    QTemporaryDir dir;
    std::unique_ptr<book::Store> local;
    QString server;
};

TEST_F(BookTransferTest, WholeBookCopiedIntoAnEmptyServerBookWithItsRelations) {
    book::Store target(server, book::Store::DefaultWaitMs, PgCluster::Password);
    ASSERT_TRUE(target.writable()) << target.message().toStdString();
    book::Pack gone = NewPack(target, "Временный");
    ASSERT_FALSE(target.DeletePack(gone.id));

    // Counts for the book built in SetUp: 3 packs, 3 cycles (including the loose one) and 1 swap.
    book::TransferResult copied = book::CopyBook(*local, target);
    ASSERT_FALSE(copied.failure) << copied.message.toStdString();
    EXPECT_EQ(copied.packs, 3);
    EXPECT_EQ(copied.cycles, 3);
    EXPECT_EQ(copied.swaps, 1);
    EXPECT_TRUE(copied.message.startsWith("Книга перенесена")) << copied.message.toStdString();
    EXPECT_EQ(Described(target), Described(*local));
    // The single swap uses one donor pair.
    EXPECT_EQ(target.UsedDonorPairs().size(), 1u);

    // A second copy would mix two books: refused, and the server's book stays as it is.
    const QStringList before = Described(target);
    // The target now holds packs, so the copy is refused with nothing written.
    book::TransferResult again = book::CopyBook(*local, target);
    EXPECT_TRUE(again.failure);
    EXPECT_TRUE(again.message.contains("не пуста")) << again.message.toStdString();
    EXPECT_TRUE(again.message.contains("ничего не записано"));
    EXPECT_EQ(Described(target), before);
}

TEST_F(BookTransferTest, FailureHalfWayLeavesTheServerBookEmpty) {
    book::Store target(server, book::Store::DefaultWaitMs, PgCluster::Password);
    ASSERT_TRUE(target.writable()) << target.message().toStdString();
    const QString database = server.section('/', 3).section('?', 0, 0);
    // The swaps come last: the packs and cycles are in when the server refuses them.
    std::string why;
    ASSERT_TRUE(cluster->Admin("REVOKE INSERT ON swaps FROM bench", database, &why)) << why;
    book::TransferResult copied = book::CopyBook(*local, target);
    EXPECT_TRUE(copied.failure);
    EXPECT_FALSE(copied.message.isEmpty());
    // The packs and cycles that went in before the refusal must be gone too, so a copy either
    // lands whole or leaves nothing.
    EXPECT_TRUE(Described(target).isEmpty()) << Described(target).join('\n').toStdString();
}

// «Проверить» in the dialog, against the throw-away server: each outcome in its own words,
// none of them with the password.
class ServerCheckTest : public BookTransferTest {
  protected:
    struct Outcome {
        QString text;
        QString style;
    };
    // The check button stays disabled while a check runs, so waiting for it to be enabled again
    // (up to 30 s) waits for the result.
    Outcome Check(const ServerSettings& s, const QString& password) {
        ServerDialog dialog(s, password, dir.filePath("book.sqlite"));
        dialog.show();
        auto* result = dialog.findChild<QLabel*>("ServerResult");
        auto* check = dialog.findChild<QPushButton*>("ServerCheckButton");
        QTest::mouseClick(check, Qt::LeftButton);
        EXPECT_FALSE(check->isEnabled()) << "a second check waits for the first";
        EXPECT_TRUE(WaitUntil([&] { return check->isEnabled(); }, 30000));
        return {result->text(), result->styleSheet()};
    }
    ServerSettings Local(const QString& database, const QString& tls, const QString& ca = {}) {
        // Points at the test cluster on this machine, using its user and port.
        return Server("127.0.0.1", PgCluster::User, database, tls, ca, cluster->port());
    }
};

TEST_F(ServerCheckTest, EachOutcomeSaidInItsOwnWords) {
    const QString database = server.section('/', 3).section('?', 0, 0);
    const QString port = QString::number(cluster->port());
    const QString ca = QString::fromStdString(cluster->caFile());
    const QString otherCa = QString::fromStdString(cluster->otherCaFile());
    struct Case {
        const char* what;
        ServerSettings settings;
        QString password;
        QString says;
        bool good;
    };
    const std::vector<Case> cases{
        {"success", Local(database, "require"), PgCluster::Password,
         "Соединение установлено: картотека postgresql://bench@127.0.0.1:" + port + "/" + database +
             " открыта, пакетов в ней: 0",
         true},
        {"verified certificate", Local(database, "verify-full", ca), PgCluster::Password,
         "Соединение установлено", true},
        {"wrong password", Local(database, "require"), "not-" + QString(PgCluster::Password),
         "Неверное имя пользователя или пароль: сервер 127.0.0.1:" + port +
             " не принял пользователя bench",
         false},
        {"refused", Server("127.0.0.1", "bench", database, "disable", {}, 1), PgCluster::Password,
         "Сервер картотеки отказал в соединении: 127.0.0.1:1", false},
        {"unknown host", Server("nohost.invalid", "bench", database, "require"),
         PgCluster::Password, "Сервер картотеки не найден или не отвечает: nohost.invalid", false},
        {"no such database", Local("no_such_book", "require"), PgCluster::Password,
         "На сервере 127.0.0.1:" + port + " нет базы «no_such_book»", false},
        {"certificate of another authority", Local(database, "verify-full", otherCa),
         PgCluster::Password,
         "Не удалось установить защищённое соединение (TLS) с сервером картотеки 127.0.0.1:" +
             port + ": сертификат сервера не прошёл проверку",
         false},
        {"no authority file given", Local(database, "verify-full"), PgCluster::Password,
         "Для проверки сертификата укажите файл", false},
    };
    auto check = [&](const Case& c) {
        Outcome got = Check(c.settings, c.password);
        EXPECT_TRUE(got.text.startsWith(c.says)) << c.what << ": " << got.text.toStdString();
        // The style contains that colour only for a successful outcome.
        EXPECT_EQ(got.style.contains("0, 110, 0"), c.good) << c.what;
        EXPECT_FALSE(got.text.contains(PgCluster::Password)) << c.what;
    };
    for (const Case& c : cases)
        check(c);
    // With TLS off on the server, require must fail with its own message; TLS is turned back on so
    // the following tests get a server with it.
    ASSERT_TRUE(cluster->SetTls(false));
    check({"TLS required, server without it", Local(database, "require"), PgCluster::Password,
           "Не удалось установить защищённое соединение (TLS) с сервером картотеки 127.0.0.1:" +
               port + ": сервер не принимает TLS",
           false});
    ASSERT_TRUE(cluster->SetTls(true));
}

TEST_F(ServerCheckTest, TransferFromTheDialogCopiesOnceAndRefusesABookNotEmpty) {
    const QString database = server.section('/', 3).section('?', 0, 0);
    ServerDialog dialog(Local(database, "require"), PgCluster::Password,
                        dir.filePath("book.sqlite"));
    dialog.show();
    auto* result = dialog.findChild<QLabel*>("ServerResult");
    auto* transfer = dialog.findChild<QPushButton*>("ServerTransferButton");
    QTest::mouseClick(transfer, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return transfer->isEnabled(); }, 30000));
    EXPECT_TRUE(result->text().startsWith("Книга перенесена")) << result->text().toStdString();
    QTest::mouseClick(transfer, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return transfer->isEnabled(); }, 30000));
    EXPECT_TRUE(result->text().contains("не пуста")) << result->text().toStdString();
    book::Store target(server, book::Store::DefaultWaitMs, PgCluster::Password);
    EXPECT_EQ(Described(target), Described(*local));
}

// The book's place, the shop and the technician share the rows under the firmware's
// progress: each whole on the page, none over another control, every text and choice whole.
TEST(BookPlaceControls, FitTheSettingsPageWithoutOverlap) {
    UserSettings().clear();
    QTemporaryDir dir;
    Program program({"/nonexistent/ttyVANDREL"}, Program::Options{.startTimers = false,
                                                                  .logFolder = dir.path(),
                                                                  .bookPath = dir.filePath("b")});
    TForm1& f = program.form;
    f.show();
    // The settings page is made current so the geometry is checked on the page being shown.
    f.PageControl1->setCurrentWidget(f.TabSheet3);
    QWidget* page = f.TabSheet3;
    QStringList items;
    for (int i = 0; i < f.BookPlaceBox->count(); ++i)
        items << f.BookPlaceBox->itemText(i);
    EXPECT_EQ(items, QStringList({"на этом компьютере", "на сервере мастерской"}));
    std::vector<QWidget*> mine{f.BookPlaceBox, f.BookServerButton, f.ShopEdit, f.TechnicianEdit};
    for (const char* name : {"BookPlaceLabel", "ShopLabel", "TechnicianLabel"})
        mine.push_back(page->findChild<QLabel*>(name));
    for (QWidget* w : mine) {
        ASSERT_NE(w, nullptr);
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_TRUE(page->rect().contains(w->geometry())) << "inside the page";
        // A field's hint is a width of its own, not its text's.
        if (!qobject_cast<QLineEdit*>(w)) {
            EXPECT_GE(w->width(), w->sizeHint().width()) << "its text whole";
        }
        // Only the page's direct, visible children are compared, so hidden controls and widgets
        // nested inside a control are not counted as overlaps.
        for (QWidget* other : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other != w && other->isVisible()) {
                EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                    << other->objectName().toStdString();
            }
        }
    }
    // A minimum width in pixels, so a name can be read in the technician field.
    EXPECT_GE(f.TechnicianEdit->width(), 90);
}

// The window opens the server's book when the settings say so, with the password kept for
// the run, and says what is missing when no password is kept.
TEST_F(ServerCheckTest, WindowOpensTheServersBookWithThePasswordKept) {
    UserSettings().clear();
    const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // With no keyring reachable the password can only be held for this run, as in the run-only
    // password test.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    ServerSettings s = Local(server.section('/', 3).section('?', 0, 0), "require");
    s.onServer = true;
    book::WriteServerSettings(s);
    auto start = [&] {
        return std::make_unique<Program>(QStringList{"/nonexistent/ttyVANDREL"},
                                         Program::Options{.startTimers = false,
                                                          .logFolder = dir.path(),
                                                          .bookPath = dir.filePath("book.sqlite")});
    };
    {
        auto p = start();
        // Index 1 is the server entry, chosen from the kept settings.
        EXPECT_EQ(p->form.BookPlaceBox->currentIndex(), 1);
        EXPECT_EQ(p->book.Store(), nullptr);
        EXPECT_TRUE(p->book.Problem().startsWith("Неверное имя пользователя или пароль"))
            << p->book.Problem().toStdString();
        EXPECT_TRUE(p->book.Problem().contains(" — ")) << "and why there was no password";
    }
    // Kept for this run only, since no keyring answers, and the second program reads it back from
    // there.
    book::WriteServerPassword(s, PgCluster::Password);
    auto p = start();
    ASSERT_NE(p->book.Store(), nullptr) << p->book.Problem().toStdString();
    EXPECT_EQ(p->book.Path(), book::ServerUri(s));
    // The only entry is the empty one for no pack.
    EXPECT_EQ(p->form.PackBox->count(), 1) << "the server's book is empty";
    book::DeleteServerPassword(s);
    UserSettings().clear();
    if (previous.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", previous);
}

}  // namespace
