/*
 * Tests the book as the window uses it, with each test building a Program over its own temporary
 * folder and timers off, so nothing runs until the test drives it. The first test types pack
 * labels into the form and restarts the program, checking that the chosen pack, the shop and the
 * technician come back and that an unknown label changes nothing. The others check that a server
 * book gets a row on journal events while a file book does not, that an unreadable book file is
 * named and left byte for byte, and that the earlier edition builds no book controls and creates
 * no file.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/program.h"
#include "app/user_settings.h"
#include "book/book_store.h"
#include "report/report_settings.h"
#include "support/pg_cluster.h"

namespace {

// The window's side of the book: the pack chosen on the settings page, the shop and
// technician, and a book the program cannot use.
class PackBookTest : public ::testing::Test {
  protected:
    // User settings persist between tests, so clearing them first keeps a pack, shop or technician
    // kept by one test from showing up as chosen in the next.
    void SetUp() override { UserSettings().clear(); }

    // The port path does not exist and the book lies in this test's folder, so a test starts with
    // no book unless it wrote one before calling this.
    std::unique_ptr<Program> Start(Edition edition = Edition::Current) {
        return std::make_unique<Program>(QStringList{"/nonexistent/ttyVANDREL"},
                                         Program::Options{.startTimers = false,
                                                          .logFolder = dir.path(),
                                                          .edition = edition,
                                                          .bookPath = BookPath()});
    }
    QString BookPath() const { return dir.filePath("book.sqlite"); }

    // The text as typed and confirmed with Enter (QTest types ASCII keys only).
    static void Type(QLineEdit* edit, const QString& text) {
        // Focus comes first so the Return press lands where a user's Enter would.
        edit->setFocus();
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    QTemporaryDir dir;
};

TEST_F(PackBookTest, ChosenPackIsKeptAndATypedLabelChoosesItInAnyCase) {
    {
        // The store lives only in this block, so the test's own connection to the file is gone
        // before the program opens it.
        book::Store store(BookPath());
        for (QString label : {"А123ВС", "Донор-1"}) {
            book::Pack pack;
            pack.label = label;
            ASSERT_FALSE(store.AddPack(pack));
        }
    }
    auto p = Start();
    QComboBox* box = p->form.PackBox;
    QStringList listed;
    for (int i = 0; i < box->count(); ++i)
        listed << box->itemText(i);
    // The box's order is not part of the rule, so the list is sorted before comparing; the empty
    // entry, meaning no pack, sorts first.
    listed.sort();
    EXPECT_EQ(listed, QStringList({"", "А123ВС", "Донор-1"}));
    EXPECT_FALSE(p->book.ChosenPack());

    // Lower-case Cyrillic input still chooses the pack whose label is in capitals.
    Type(box->lineEdit(), "а123вс");
    ASSERT_TRUE(p->book.ChosenPack());
    EXPECT_EQ(p->book.ChosenPack()->label, "А123ВС");
    EXPECT_EQ(box->currentText(), "А123ВС");

    // An unknown label is quoted on the problem line, and both the chosen pack and the box's text
    // keep their previous value.
    Type(box->lineEdit(), "Х999");
    EXPECT_TRUE(p->form.BookProblemLine->text().contains("«Х999»"))
        << p->form.BookProblemLine->text().toStdString();
    EXPECT_EQ(p->book.ChosenPack()->label, "А123ВС");
    EXPECT_EQ(box->currentText(), "А123ВС");

    Type(p->form.ShopEdit, "Ток и Ко");
    Type(p->form.TechnicianEdit, "Петров");
    // The settings are not cleared here, so the second program reads back what the first one kept.
    p.reset();

    auto again = Start();
    ASSERT_TRUE(again->book.ChosenPack());
    EXPECT_EQ(again->book.ChosenPack()->label, "А123ВС");
    EXPECT_EQ(again->form.PackBox->currentText(), "А123ВС");
    EXPECT_EQ(again->form.ShopEdit->text(), "Ток и Ко");
    // For a log the book has no record of, the shop and technician still come from the kept
    // settings.
    const report::Heading heading = again->book.HeadingFor(dir.filePath("any.log"));
    EXPECT_EQ(heading.shop, "Ток и Ко");
    EXPECT_EQ(heading.technician, "Петров");
    EXPECT_EQ(heading.pack, "");  // a log the book does not have names no pack

    // Confirming an empty text drops the chosen pack.
    Type(again->form.PackBox->lineEdit(), "");
    EXPECT_FALSE(again->book.ChosenPack());
}

// A program on a server's book sends its row as each journal event comes, with no timer:
// the state the event left, the pack, the weakest pair and the event itself.
TEST_F(PackBookTest, EachJournalEventSendsTheBenchsRowToAServerBook) {
    std::string why;
    // Without a server book the test is skipped, and why holds the reason.
    std::optional<QString> server = PgCluster::ServerBook(why);
    if (!server)
        GTEST_SKIP() << why;
    // The same steps run on a file book and on a server book, and only the server book is expected
    // to get a row.
    for (const QString& book : {BookPath(), *server}) {
        SCOPED_TRACE(book.toStdString());
        book::Store store(book);
        book::Pack pack;
        pack.label = "А123ВС";
        ASSERT_FALSE(store.AddPack(pack));
        // Logs of their own: the first program's cycle is not the second's to take up.
        const QString logs = dir.filePath(book == BookPath() ? "file" : "server");
        ASSERT_TRUE(QDir().mkpath(logs));
        // The second argument, 5, shows up in the row's name as "№ 5".
        Program p({"/nonexistent/ttyVANDREL", "5"},
                  Program::Options{.startTimers = false, .logFolder = logs, .bookPath = book});
        p.book.ChoosePack(pack.id);
        p.state.PortHandle = 42;
        // In this line the lowest of the ten pair voltages is V7 = 14.97, which is where the
        // expected weakest pair 7 and its volts come from.
        const std::string line =
            "Akva V1=15.02,V2=15.04,V3=14.98,V4=15.01,V5=15.03,V6=15.00,V7=14.97,"
            "V8=15.02,V9=15.05,V10=15.01,T1=26.4,T2=27.0,T3=25.9,T4=26.1,ACC=12.61,I=0.00,\r\n";
        for (int i = 0; i < 2; ++i)
            p.link.HandOverBatch(std::vector<uint8_t>(line.begin(), line.end()));
        // A bench has at most one row; clicking, waiting for the handler and flushing the book
        // lets the test read back what that event sent.
        auto rowAfter = [&](QPushButton* button) -> std::optional<book::Bench> {
            button->click();
            QTest::qWait(20);  // the row goes once the click's handler is done
            p.book.Flush();
            std::vector<book::Bench> benches = store.Benches();
            EXPECT_LE(benches.size(), 1u);
            return benches.empty() ? std::nullopt : std::optional<book::Bench>(benches[0]);
        };
        // Button 2 puts the cycle into mode 1, and the row it sends carries the discharge state.
        std::optional<book::Bench> row = rowAfter(p.form.Button[2]);
        ASSERT_EQ(p.state.CycleMode, 1);
        if (book == BookPath()) {
            EXPECT_FALSE(row) << "a book in a file has no office to tell";
            continue;
        }
        ASSERT_TRUE(row);
        EXPECT_EQ(row->name, QSysInfo::machineHostName() + " № 5");
        EXPECT_EQ(row->state, "разряд");
        EXPECT_EQ(row->model, "Aqua");  // as this edition names it
        EXPECT_EQ(row->port, "/nonexistent/ttyVANDREL");
        EXPECT_EQ(row->packLabel, "А123ВС");
        EXPECT_EQ(row->weakestPair, 7);
        EXPECT_NEAR(row->weakestVolts.value_or(0), 14.97, 1e-6);
        EXPECT_TRUE(row->lastEvent.contains("Пределы:")) << row->lastEvent.toStdString();

        // Button 5 sends a new row for the same bench, now in the pause state with a charge figure
        // and no time under current.
        row = rowAfter(p.form.Button[5]);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->state, "пауза");
        EXPECT_TRUE(row->lastEvent.endsWith(" Пауза")) << row->lastEvent.toStdString();
        EXPECT_TRUE(row->qMah);
        EXPECT_FALSE(row->secondsUnderCurrent);
    }
}

TEST_F(PackBookTest, DamagedBookIsNamedAndNeverWritten) {
    // 8192 bytes of 'x' cannot be read as a book, so opening it must fail.
    const QByteArray junk(8192, 'x');
    {
        QFile file(BookPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(junk);
    }
    auto p = Start();
    // When the book cannot be opened the program has no store at all.
    EXPECT_EQ(p->book.Store(), nullptr);
    EXPECT_TRUE(p->form.BookProblemLine->text().contains("book.sqlite"))
        << p->form.BookProblemLine->text().toStdString();
    // Ending a cycle with no store must leave the file alone; the byte comparison below checks it.
    p->book.CycleEnded();
    p.reset();
    QFile file(BookPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), junk);
}

TEST_F(PackBookTest, EarlierEditionHasNoBook) {
    auto p = Start(Edition::Earlier);
    EXPECT_EQ(p->form.PackBox, nullptr);
    EXPECT_EQ(p->form.BookButton, nullptr);
    EXPECT_EQ(p->form.ShopEdit, nullptr);
    EXPECT_EQ(p->book.Store(), nullptr);
    p.reset();
    // The earlier edition must not even create the book file.
    EXPECT_FALSE(QFile::exists(BookPath()));
}

}  // namespace
