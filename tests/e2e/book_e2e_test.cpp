// The pack book as a technician uses it, in a real window on a virtual display with real
// clicks: a new pack made from the settings page, two discharges of a pack with a weak pair
// run under it on the simulator and stopped by hand, both found in «Картотека…», compared,
// and the before-and-after report written and rendered. The book the window made then
// serves an ordinary user's vandrel-book.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "app/program.h"
#include "app/user_settings.h"
#include "book/book_import.h"
#include "book/book_store.h"
#include "book/card_index.h"
#include "book/server_settings.h"
#include "report/report_log.h"
#include "support/fast_clock.h"
#include "support/helpers.h"
#include "support/pg_cluster.h"
#include "support/report_fixture.h"
#include "support/sim_process.h"
#include "support/unprivileged.h"
#include "support/when_shown.h"

namespace {

void Click(QWidget* widget, QPoint at = {}) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
}

// The item of a closed combo box chosen as a user does: its list opened by a click, the
// item reached with the arrow keys and taken with Enter.
void ChooseItem(QComboBox* box, int index) {
    // An editable box opens its list from the arrow at its right end.
    Click(box, box->isEditable() ? QPoint(box->width() - 8, box->height() / 2) : QPoint());
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(WaitUntil([&] { return list->isVisible(); }, 5000));
    const int from = list->currentIndex().isValid() ? list->currentIndex().row() : 0;
    for (int row = from; row != index; row += row < index ? 1 : -1)
        QTest::keyClick(list, row < index ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return !list->isVisible(); }, 5000));
    ASSERT_EQ(box->currentIndex(), index) << box->currentText().toStdString();
}

void ClickTab(QTabWidget* tabs, int index) {
    QTabBar* bar = tabs->tabBar();
    Click(bar, bar->tabRect(index).center());
    ASSERT_EQ(tabs->currentIndex(), index);
}

// Every message box the program raises is read and closed, as a user reads and closes it.
struct MessageReader {
    MessageReader() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box && box->isVisible()) {
                    texts << box->text();
                    box->done(QMessageBox::Ok);
                }
            }
        });
        timer.start(50);
    }
    QTimer timer;
    QStringList texts;
};

class BookEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        sim = std::make_unique<SimProcess>(std::vector<std::string>{
            "--model", "Prius", "--weak-pair", "7", "--resistance", "7=0.15", "--pair-capacity",
            "7=0.7", "--capacity", "1500", "--soc", "0.8"});
        program = std::make_unique<Program>(
            QStringList{QString::fromStdString(sim->Port())},
            Program::Options{.logFolder = dir.path(),
                             .clock = [c = clock] { return (*c)(); },
                             .bookPath = book.isEmpty() ? BookPath() : book});
        program->form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&program->form));
        const RuntimeState& s = program->state;
        ASSERT_TRUE(WaitUntil(
            [&] {
                return s.PortHandle > 0 && s.EcuModel == 3 && s.PreviousEcuModel == 3 &&
                       program->form.Button[2]->isEnabled();
            },
            12000));
    }

    QString BookPath() const { return dir.filePath("book.sqlite"); }

    // A discharge from «Разряд» until `mah` have gone, then «Пауза» and «Стоп».
    void Discharge(double mah) {
        TForm1& f = program->form;
        const RuntimeState& s = program->state;
        ClickTab(f.PageControl1, 0);
        Click(f.Button[2]);
        ASSERT_EQ(s.CycleMode, 1);
        const auto& live = program->resistance.Latest();
        ASSERT_TRUE(WaitUntil([&] { return live[7].has_value(); }, 8000)) << "no step measured";
        sim->Control("speed 8");
        clock->speed = 8;
        ASSERT_TRUE(WaitUntil([&] { return s.CapacityMah >= mah; }, 60000));
        sim->Control("speed 1");
        clock->speed = 1;
        Click(f.Button[5]);
        ASSERT_EQ(f.Button[5]->text(), "Стоп");
        Click(f.Button[5]);
        ASSERT_EQ(s.CycleMode, 0);
    }

    QTemporaryDir dir;
    QString book;  // a server's book instead of the file in `dir`
    std::shared_ptr<FastClock> clock = std::make_shared<FastClock>();
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<Program> program;
};

TEST_F(BookEndToEnd, NewPackTwoDischargesComparedFromTheCardIndex) {
    TForm1& f = program->form;
    MessageReader messages;

    // «Новый пакет…»: the label typed key by key, the customer in Cyrillic.
    ClickTab(f.PageControl1, 2);
    WhenShown("PackDialog", [](QWidget* dialog) {
        auto* label = dialog->findChild<QLineEdit*>("PackLabel");
        Click(label);
        QTest::keyClicks(label, "KA-777");
        dialog->findChild<QLineEdit*>("PackCustomer")->setText("Иванов И. И.");
        Click(dialog->findChild<QPushButton*>("PackSave"));
    });
    Click(f.NewPackButton);
    ASSERT_TRUE(program->book.ChosenPack());
    EXPECT_EQ(program->book.ChosenPack()->label, "KA-777");
    EXPECT_EQ(f.PackBox->currentText(), "KA-777");

    Discharge(120);
    const QString first = QString::fromStdString(program->state.LogFileName);
    EXPECT_TRUE(f.StatusBar1->PanelText(3).contains("пакет «KA-777»"))
        << f.StatusBar1->PanelText(3).toStdString();
    QTest::qWait(1100);  // the second log is named by the second it starts in
    Discharge(80);
    const QString second = QString::fromStdString(program->state.LogFileName);
    ASSERT_NE(first, second);

    // Both cycles are in the book under the pack, with the report's figures: pair 7's
    // resistance gives it away.
    program->book.Flush();
    {
        book::Store store(BookPath());
        std::vector<book::Cycle> cycles = store.Cycles(program->book.ChosenPack()->id);
        ASSERT_EQ(cycles.size(), 2u);
        EXPECT_EQ(cycles[0].logPath, book::BookPath(first));
        EXPECT_EQ(cycles[1].logPath, book::BookPath(second));
        for (const book::Cycle& c : cycles) {
            SCOPED_TRACE(c.logPath.toStdString());
            std::vector<book::PairRow> pairs = store.PairFigures(c.id);
            ASSERT_EQ(pairs.size(), 14u);
            EXPECT_TRUE(pairs[6].replace);
            ASSERT_TRUE(pairs[6].resistance);
            EXPECT_NEAR(*pairs[6].resistance, 150, 40);
        }
    }

    // «Картотека…» on «История»: the pack, its two discharges, before and after.
    ClickTab(f.PageControl1, 1);
    Click(f.BookButton);
    CardIndex* index = program->book.Window();
    ASSERT_NE(index, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(index));
    auto* packs = index->findChild<QTableView*>("PackTable");
    ASSERT_TRUE(WaitUntil([&] { return packs->model()->rowCount() > 0; }, 3000));
    QModelIndex row;
    for (int r = 0; r < packs->model()->rowCount(); ++r) {
        if (packs->model()->index(r, 0).data().toString() == "KA-777")
            row = packs->model()->index(r, 0);
    }
    ASSERT_TRUE(row.isValid());
    Click(packs->viewport(), packs->visualRect(row).center());
    auto* cycles = index->findChild<QTableView*>("CycleTable");
    ASSERT_TRUE(WaitUntil([&] { return cycles->model()->rowCount() == 2; }, 3000));

    auto* tabs = index->findChild<QTabWidget*>("CardTabs");
    ClickTab(tabs, 1);
    const QString out = dir.filePath("reports");
    QDir().mkpath(out);
    WhenShown("FolderDialog", [out](QWidget* w) {
        auto* dialog = static_cast<QFileDialog*>(w);
        dialog->setDirectory(out);
        static_cast<QDialog*>(dialog)->accept();
    });
    Click(index->findChild<QPushButton*>("CompareReport"));
    const QString pdf = QDir(out).filePath("KA-777 до и после.pdf");
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(pdf); }, 5000))
        << messages.texts.join("\n").toStdString();
    ASSERT_TRUE(WaitUntil([&] { return !messages.texts.isEmpty(); }, 3000));
    EXPECT_TRUE(messages.texts.last().startsWith("Отчёт записан"))
        << messages.texts.last().toStdString();
    QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains("Пакет «KA-777»: до и после")) << text.toStdString();
    EXPECT_TRUE(text.contains("Клиент: Иванов И. И.")) << text.toStdString();
    QProcess render;
    render.start("pdftoppm", {"-png", "-r", "50", "-singlefile", pdf, dir.filePath("compare")});
    ASSERT_TRUE(render.waitForFinished(30000));
    EXPECT_EQ(render.exitCode(), 0);
    EXPECT_GT(QFileInfo(dir.filePath("compare.png")).size(), 10000);
    if (!qEnvironmentVariableIsEmpty("VANDREL_TEST_SHOTS")) {
        QFile::copy(dir.filePath("compare.png"),
                    QDir(qEnvironmentVariable("VANDREL_TEST_SHOTS")).filePath("compare.png"));
        index->grab().save(QDir(qEnvironmentVariable("VANDREL_TEST_SHOTS")).filePath("card.png"));
    }

    // A double click on the earlier cycle, listed last under the latest, opens its log on
    // «История».
    ClickTab(tabs, 0);
    const QPoint earlier =
        cycles->visualRect(cycles->model()->index(cycles->model()->rowCount() - 1, 0)).center();
    Click(cycles->viewport(), earlier);
    QTest::mouseDClick(cycles->viewport(), Qt::LeftButton, {}, earlier);
    ASSERT_TRUE(WaitUntil(
        [&] { return f.StatusBar2->PanelText(1).contains(QFileInfo(first).fileName()); }, 5000))
        << f.StatusBar2->PanelText(1).toStdString();
    EXPECT_EQ(f.PageControl1->currentIndex(), 1);
}

// The book a window made is an ordinary user's too: vandrel-book run as that user lists
// the pack's cycles and writes the comparison into the user's own folder.
TEST_F(BookEndToEnd, OrdinaryUserReadsTheBookTheWindowMade) {
    book::Pack pack;
    pack.label = "KA-778";
    {
        book::Store store(BookPath());
        ASSERT_FALSE(store.AddPack(pack));
    }
    program->book.ChoosePack(pack.id);
    Discharge(60);
    QTest::qWait(1100);
    Discharge(40);
    program->book.Flush();
    program.reset();

    const std::string folder = unprivileged::MakeFolder("vandrel-book-user");
    const QString book = QString::fromStdString(folder) + "/book.sqlite";
    ASSERT_TRUE(QFile::copy(BookPath(), book));
    std::filesystem::permissions(
        book.toStdString(), std::filesystem::perms::owner_all | std::filesystem::perms::others_all);
    const std::string tool = unprivileged::RunnableCopy(VANDREL_BOOK_PATH, folder);
    auto run = [&](const QStringList& arguments) {
        std::vector<std::string> command = unprivileged::Launcher();
        command.push_back(tool);
        QStringList rest;
        for (size_t i = 1; i < command.size(); ++i)
            rest << QString::fromStdString(command[i]);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(folder));
        env.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(env);
        process.start(QString::fromStdString(command[0]), rest + arguments);
        process.waitForFinished(60000);
        return std::make_pair(process.exitCode(),
                              QString::fromUtf8(process.readAllStandardOutput()) +
                                  QString::fromUtf8(process.readAllStandardError()));
    };
    auto [listed, cycles] = run({"cycles", "KA-778", "--book", book});
    EXPECT_EQ(listed, 0) << cycles.toStdString();
    EXPECT_EQ(cycles.count("\tразряд\t"), 2) << cycles.toStdString();
    const QString out = QString::fromStdString(folder) + "/out";
    auto [compared, said] = run({"compare", "KA-778", "--out", out, "--book", book});
    EXPECT_EQ(compared, 0) << said.toStdString();
    EXPECT_TRUE(QFileInfo::exists(out + "/KA-778 до и после.pdf")) << said.toStdString();
}

// The same window with its book on the shop's server, the password from libpq's PGPASSWORD.
class BookServerEndToEnd : public BookEndToEnd {
  protected:
    void SetUp() override {
        std::string why;
        cluster = PgCluster::Get(why);
        if (!cluster)
            GTEST_SKIP() << why;
        book = cluster->NewBook();
        setenv("PGPASSWORD", PgCluster::Password, 1);
        BookEndToEnd::SetUp();
    }
    void TearDown() override {
        if (cluster)
            cluster->Start();
        unsetenv("PGPASSWORD");
    }
    // From «Разряд» until `mah` have gone, at eight times the pace.
    void RunTo(double mah) {
        const RuntimeState& s = program->state;
        sim->Control("speed 8");
        clock->speed = 8;
        ASSERT_TRUE(WaitUntil([&] { return s.CapacityMah >= mah; }, 90000));
        sim->Control("speed 1");
        clock->speed = 1;
    }
    void StopByHand() {
        TForm1& f = program->form;
        Click(f.Button[5]);
        ASSERT_EQ(f.Button[5]->text(), "Стоп");
        Click(f.Button[5]);
        ASSERT_EQ(program->state.CycleMode, 0);
    }
    PgCluster* cluster = nullptr;
};

// The server stops in the middle of a discharge and stays away while it ends and the next
// one runs: the cycles never wait, the log panel counts the records waiting, and once the
// server is back every cycle is on it once, in order, with the figures of its whole log.
TEST_F(BookServerEndToEnd, ServerAwayDuringDischargesLosesAndDoublesNothing) {
    TForm1& f = program->form;
    book::Pack pack;
    pack.label = "СРВ-1";
    {
        book::Store store(book);
        ASSERT_TRUE(store.writable()) << store.message().toStdString();
        ASSERT_FALSE(store.AddPack(pack));
    }
    program->book.ChoosePack(pack.id);
    ASSERT_TRUE(program->book.ChosenPack());

    ClickTab(f.PageControl1, 0);
    Click(f.Button[2]);
    ASSERT_EQ(program->state.CycleMode, 1);
    const QString first = QString::fromStdString(program->state.LogFileName);
    RunTo(30);
    ASSERT_TRUE(cluster->Stop());
    RunTo(110);
    StopByHand();
    QTest::qWait(1100);  // the second log is named by the second it starts in
    Click(f.Button[2]);
    ASSERT_EQ(program->state.CycleMode, 1);
    const QString second = QString::fromStdString(program->state.LogFileName);
    ASSERT_NE(first, second);
    RunTo(50);
    StopByHand();
    ASSERT_TRUE(WaitUntil(
        [&] { return f.StatusBar1->PanelText(3).contains("ждут отправки на сервер картотеки: 3"); },
        20000))
        << f.StatusBar1->PanelText(3).toStdString();
    EXPECT_FALSE(f.BookProblemLine->text().isEmpty()) << "the settings page says why";

    ASSERT_TRUE(cluster->Start());
    ASSERT_TRUE(
        WaitUntil([&] { return !f.StatusBar1->PanelText(3).contains("ждут отправки"); }, 30000))
        << f.StatusBar1->PanelText(3).toStdString();
    program->book.Flush();

    book::Store store(book);
    std::vector<book::Cycle> cycles = store.Cycles(pack.id);
    ASSERT_EQ(cycles.size(), 2u);
    EXPECT_EQ(cycles[0].logPath, book::BookPath(first));
    EXPECT_EQ(cycles[1].logPath, book::BookPath(second));
    EXPECT_EQ(store.PackById(pack.id)->cycles, 2);
    for (const book::Cycle& c : cycles) {
        SCOPED_TRACE(c.logPath.toStdString());
        report::LoadedLog log = report::LoadLog(c.logPath);
        ASSERT_TRUE(log.error.isEmpty()) << log.error.toStdString();
        EXPECT_TRUE(log.warnings.isEmpty()) << log.warnings.join("\n").toStdString();
        ASSERT_FALSE(log.records.empty());
        for (size_t i = 1; i < log.records.size(); ++i)
            ASSERT_GE(log.records[i].capacity, log.records[i - 1].capacity) << "line " << i;
        ASSERT_TRUE(c.ended.isValid());
        ASSERT_TRUE(c.qMah);
        EXPECT_FLOAT_EQ(float(*c.qMah), log.records.back().capacity)
            << "the book has the whole log";
        EXPECT_EQ(store.PairFigures(c.id).size(), 14u);
    }
    EXPECT_GE(*cycles[0].qMah, 60) << "figures from after the server stopped, at 30 mAh";
}

// A bench of its own: a simulator, a clock that can run fast, and the program's window, its
// book on the shop's server.
struct Bench {
    Bench(const QString& book, const std::vector<std::string>& simArguments) {
        sim = std::make_unique<SimProcess>(simArguments);
        program = std::make_unique<Program>(
            QStringList{QString::fromStdString(sim->Port()), QString::number(++made)},
            Program::Options{.logFolder = dir.path(),
                             .clock = [c = clock] { return (*c)(); },
                             .bookPath = book});
        program->form.show();
    }
    bool Ready() const {
        const RuntimeState& s = program->state;
        return s.PortHandle > 0 && s.EcuModel == 3 && s.PreviousEcuModel == 3 &&
               program->form.Button[2]->isEnabled();
    }
    void Pace(int speed) {
        sim->Control("speed " + std::to_string(speed));
        clock->speed = speed;
    }
    static inline int made = 0;
    QTemporaryDir dir;
    std::shared_ptr<FastClock> clock = std::make_shared<FastClock>();
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<Program> program;
};

// Two benches record their discharges into one server book while, on both, the same donor
// pairs are marked as used at the same moments: every cycle is in the book once with its
// figures, and each donor pair went to one pack only, the other bench told so.
TEST_F(BookServerEndToEnd, TwoBenchesRecordAndTakeDonorPairsAtOnce) {
    program.reset();  // the fixture's own window steps aside for the two benches
    sim.reset();
    book::Pack donor, packs[2];
    qint64 donorCycle = 0;
    {
        book::Store store(book);
        ASSERT_TRUE(store.writable()) << store.message().toStdString();
        donor.label = "Донор";
        donor.donor = true;
        ASSERT_FALSE(store.AddPack(donor));
        for (int b = 0; b < 2; ++b) {
            packs[b].label = QString("Стенд %1").arg(b + 1);
            ASSERT_FALSE(store.AddPack(packs[b]));
        }
        book::Cycle cycle;
        cycle.packId = donor.id;
        cycle.logPath = dir.filePath("donor.log");
        cycle.pairs = 14;
        cycle.started = QDateTime::currentDateTime();
        ASSERT_FALSE(store.StartCycle(cycle));
        donorCycle = cycle.id;
    }
    std::vector<std::unique_ptr<Bench>> benches;
    for (int b = 0; b < 2; ++b) {
        benches.push_back(std::make_unique<Bench>(
            book,
            std::vector<std::string>{"--model", "Prius", "--capacity", "1500", "--soc", "0.8"}));
    }
    for (auto& bench : benches) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&bench->program->form));
        ASSERT_TRUE(WaitUntil([&] { return bench->Ready(); }, 15000));
    }
    for (int b = 0; b < 2; ++b)
        benches[b]->program->book.ChoosePack(packs[b].id);

    // Both benches mark all fourteen donor pairs, each on its own connection as the card
    // index does, while their discharges run.
    std::atomic<int> taken = 0, refused = 0;
    std::atomic<bool> wrongRefusal = false;
    auto mark = [&](int b) {
        book::Store store(book);
        for (int pair = 1; pair <= 14; ++pair) {
            book::Swap swap{0, packs[b].id, pair, donorCycle, donor.id, donor.label, pair, {}, {}};
            book::Failure f = store.AddSwap(swap);
            if (!f)
                ++taken;
            else if (f.cause == book::Failure::Cause::Duplicate &&
                     f.message.contains("уже отдана в другой пакет"))
                ++refused;
            else
                wrongRefusal = true;
        }
    };
    constexpr int Rounds = 3;
    QStringList logs;
    for (int round = 0; round < Rounds; ++round) {
        for (auto& bench : benches) {
            ClickTab(bench->program->form.PageControl1, 0);
            Click(bench->program->form.Button[2]);
            ASSERT_EQ(bench->program->state.CycleMode, 1);
            logs << QString::fromStdString(bench->program->state.LogFileName);
            bench->Pace(8);
        }
        std::thread first, second;
        if (round == 1) {
            first = std::thread(mark, 0);
            second = std::thread(mark, 1);
        }
        for (auto& bench : benches) {
            const RuntimeState& s = bench->program->state;
            ASSERT_TRUE(WaitUntil([&] { return s.CapacityMah >= 40; }, 90000));
        }
        if (first.joinable()) {
            first.join();
            second.join();
        }
        for (auto& bench : benches) {
            bench->Pace(1);
            TForm1& f = bench->program->form;
            Click(f.Button[5]);
            Click(f.Button[5]);
            ASSERT_EQ(bench->program->state.CycleMode, 0);
        }
        QTest::qWait(1100);  // the next logs are named by the second they start in
    }
    for (auto& bench : benches)
        bench->program->book.Flush();

    EXPECT_FALSE(wrongRefusal);
    EXPECT_EQ(taken, 14) << "each donor pair went once";
    EXPECT_EQ(refused, 14) << "and the other bench was told";
    book::Store store(book);
    std::set<int> donorPairs;
    for (const book::Pack& p : packs) {
        for (const book::Swap& swap : store.Swaps(p.id))
            EXPECT_TRUE(donorPairs.insert(swap.donorPair).second) << swap.donorPair;
    }
    EXPECT_EQ(donorPairs.size(), 14u);
    EXPECT_EQ(store.UsedDonorPairs().size(), 14u);
    QSet<QString> recorded;
    for (int b = 0; b < 2; ++b) {
        std::vector<book::Cycle> cycles = store.Cycles(packs[b].id);
        EXPECT_EQ(cycles.size(), size_t(Rounds)) << b;
        EXPECT_EQ(store.PackById(packs[b].id)->cycles, Rounds);
        for (const book::Cycle& c : cycles) {
            EXPECT_TRUE(c.ended.isValid()) << c.logPath.toStdString();
            EXPECT_EQ(store.PairFigures(c.id).size(), 14u) << c.logPath.toStdString();
            recorded.insert(c.logPath);
        }
    }
    QSet<QString> expected;
    for (const QString& log : logs)
        expected.insert(book::BookPath(log));
    EXPECT_EQ(recorded, expected);
}

// The shop's server set up from the settings page: «Сервер…» filled in and checked, the
// book of this computer moved there, then «на сервере мастерской» chosen; the pack moved
// is listed from the server and a discharge under it is recorded in the server's book.
TEST_F(BookEndToEnd, BookMovedToTheShopServerAndRecordedThere) {
    std::string why;
    PgCluster* cluster = PgCluster::Get(why);
    if (!cluster)
        GTEST_SKIP() << why;
    setenv("PGPASSFILE", "/nonexistent/pgpass", 1);
    // The place chosen here is not the next case's.
    struct Forget {
        ~Forget() {
            UserSettings().remove("book/server");
            unsetenv("PGPASSFILE");
        }
    } forget;
    const QString database = cluster->NewBook().section('/', 3).section('?', 0, 0);
    TForm1& f = program->form;
    MessageReader messages;
    book::Pack local;
    local.label = "KA-SRV";
    ASSERT_FALSE(program->book.Store()->AddPack(local));

    ClickTab(f.PageControl1, 2);
    QString checked, moved;
    bool dialogSeen = false;
    WhenShown("ServerDialog", [&](QDialog* dialog) {
        dialogSeen = true;
        auto type = [&](const char* name, const QString& text) {
            auto* field = dialog->findChild<QLineEdit*>(name);
            Click(field);
            field->selectAll();
            QTest::keyClicks(field, text);
        };
        type("ServerHost", "127.0.0.1");
        auto* port = dialog->findChild<QSpinBox*>("ServerPort");
        Click(port);
        port->selectAll();
        QTest::keyClicks(port, QString::number(cluster->port()));
        type("ServerDatabase", database);
        type("ServerUser", PgCluster::User);
        type("ServerPassword", PgCluster::Password);
        ChooseItem(dialog->findChild<QComboBox*>("ServerTls"), 1);
        auto* result = dialog->findChild<QLabel*>("ServerResult");
        auto* check = dialog->findChild<QPushButton*>("ServerCheckButton");
        Click(check);
        ASSERT_TRUE(WaitUntil([&] { return check->isEnabled(); }, 30000));
        checked = result->text();
        auto* transfer = dialog->findChild<QPushButton*>("ServerTransferButton");
        Click(transfer);
        ASSERT_TRUE(WaitUntil([&] { return transfer->isEnabled(); }, 30000));
        moved = result->text();
        Click(dialog->findChild<QDialogButtonBox*>("ServerButtons")->button(QDialogButtonBox::Ok));
    });
    Click(f.BookServerButton);
    ASSERT_TRUE(dialogSeen);
    EXPECT_TRUE(checked.startsWith("Соединение установлено")) << checked.toStdString();
    EXPECT_TRUE(moved.startsWith("Книга перенесена")) << moved.toStdString();
    EXPECT_EQ(f.BookPlaceBox->currentIndex(), 0) << "OK alone keeps the place";

    ChooseItem(f.BookPlaceBox, 1);
    EXPECT_TRUE(program->book.Path().startsWith("postgresql://bench@127.0.0.1:"))
        << program->book.Path().toStdString();
    EXPECT_TRUE(program->book.Problem().isEmpty()) << program->book.Problem().toStdString();
    const int listed = f.PackBox->findText("KA-SRV");
    ASSERT_GT(listed, 0) << "the pack moved is listed from the server";
    ChooseItem(f.PackBox, listed);
    ASSERT_TRUE(program->book.ChosenPack());

    Discharge(60);
    program->book.Flush();
    book::Store server(book::ServerUri(book::ReadServerSettings()), book::Store::DefaultWaitMs,
                       PgCluster::Password);
    ASSERT_TRUE(server.usable()) << server.message().toStdString();
    std::optional<book::Pack> pack = server.PackByLabel("KA-SRV");
    ASSERT_TRUE(pack);
    const std::vector<book::Cycle> cycles = server.Cycles(pack->id);
    ASSERT_EQ(cycles.size(), 1u);
    EXPECT_EQ(cycles[0].logPath, QString::fromStdString(program->state.LogFileName));
    book::Store own(BookPath());
    EXPECT_TRUE(own.Cycles(own.PackByLabel("KA-SRV")->id).empty()) << "recorded on the server only";

    // The password is nowhere but the keyring, or this run's memory with a message saying so.
    QFile settings(UserSettings().fileName());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settings.readAll().contains(PgCluster::Password));
    for (const QString& text : messages.texts) {
        EXPECT_TRUE(text.startsWith("Пароль не сохранён: ")) << text.toStdString();
        EXPECT_FALSE(text.contains(PgCluster::Password));
    }
}

}  // namespace
