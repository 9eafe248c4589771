/*
 * Tests the card index window, its pack and move dialogs, the bench board and the pair bars'
 * geometry, mostly on a SQLite book in a temporary folder. The fixture fills the book through
 * Store and ImportLog, then builds CardIndex on that store with hooks that stand in for opening
 * logs and choosing folders. It finds widgets by their object names. Modal dialogs are answered by
 * WhenShown callbacks and message boxes by BoxAnswers, both set up before the click that opens
 * them. TearDown destroys the window before the store, because the window holds a reference to the
 * store.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <map>

#include "book/bench_board.h"
#include "book/book_fixture.h"
#include "book/book_import.h"
#include "book/card_index.h"
#include "book/folder_import.h"
#include "book/pack_dialog.h"
#include "book/pair_bars.h"
#include "platform/numtext/numtext.h"
#include "report/report_log.h"
#include "support/pg_cluster.h"
#include "support/report_fixture.h"
#include "support/unprivileged.h"
#include "support/when_shown.h"

namespace {

using book::Pack;
using book::Store;

// Answers every message box that comes up while it lives with the button `answer` (or
// closes it when it has none) and keeps their texts.
class BoxAnswers {
  public:
    // The timer fires every 5 ms while an event loop runs, including the loop a modal box runs
    // itself, so boxes are answered even while a click is still blocked in one.
    explicit BoxAnswers(QString answer = "OK") : answer(std::move(answer)) {
        QObject::connect(&timer, &QTimer::timeout, [this] { Answer(); });
        timer.start(5);
    }
    // Answers any box showing right now before returning, so a box raised by the last call is
    // counted without waiting for the timer.
    const QStringList& Texts() {
        Answer();
        return texts;
    }
    void SetAnswer(const QString& text) { answer = text; }

  private:
    // The "answered" mark keeps a box that is still visible between its click and its close from
    // being answered or counted twice.
    void Answer() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible() || box->property("answered").toBool())
                continue;
            box->setProperty("answered", true);
            texts << box->text();
            QAbstractButton* chosen = nullptr;
            // When several buttons carry the answer's text, the last one wins; with none, the box
            // is closed with Ok.
            for (QAbstractButton* b : box->buttons())
                if (b->text() == answer)
                    chosen = b;
            if (chosen)
                chosen->click();
            else
                box->done(QMessageBox::Ok);
        }
    }
    QString answer;
    QTimer timer;
    QStringList texts;
};

// The folder dialog answered with `folder` once it is shown; `offered` gets the folder it
// opened in.
void AnswerFolder(const QString& folder, QString* offered = nullptr) {
    // Must be called before the click that opens the dialog; `offered` takes the folder the dialog
    // started in, before it is changed to `folder`.
    WhenShown("FolderDialog", [=](QDialog* d) {
        auto* dialog = static_cast<QFileDialog*>(d);
        if (offered)
            *offered = dialog->directory().absolutePath();
        dialog->setDirectory(folder);
        d->accept();
    });
}

// Types `text` key by key, as a keyboard with a Russian layout does (QTest's own typing
// knows only ASCII keys).
void Type(QWidget* field, const QString& text) {
    // Each character goes as a key press with Key_unknown and the character as its text, which a
    // line edit inserts as typed.
    for (QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(field, &press);
        QApplication::sendEvent(field, &release);
    }
}

// The display texts of one column, top row first.
QStringList Column(const QAbstractItemModel* model, int column) {
    QStringList cells;
    for (int row = 0; row < model->rowCount(); ++row)
        cells << model->index(row, column).data().toString();
    return cells;
}

const std::vector<int> PackCharges{2000, 3000, 4000, 4500};
const std::vector<int> DonorCapacities{3700, 4000, 4050, 3900, 4200, 4600, 4600, 4600, 4600, 4600};
const std::vector<int> DonorCharges{3700, 3800, 3900, 4000, 4050, 4200, 4600, 4700};
// Ten pairs all at 4000, so no pair needs replacing (shown as «нет»).
const std::vector<int> AllFine(10, 4000);

class CardIndexTest : public ::testing::Test {
  protected:
    void SetUp() override { store = std::make_unique<Store>(dir.filePath("book.sqlite")); }
    // The window goes first, while the store it refers to still exists.
    void TearDown() override {
        window.reset();
        store.reset();
    }

    QString Log(const QString& folder, const QString& name, const std::string& bytes) {
        QDir().mkpath(dir.filePath(folder));
        return WriteFile(dir.filePath(folder + "/" + name), bytes);
    }
    // The file is named "DC 2026.12.<day> 090000.log", so logs sort by day; `pair2Drop` is passed
    // on to KnownDischarge unchanged.
    QString Discharge(const QString& folder, const QString& day, const std::vector<int>& pairs,
                      const std::vector<int>& charges = PackCharges, double pair2Drop = 0) {
        QString stamp = "2026.12." + day + " 090000";
        return Log(
            folder, "DC " + stamp + ".log",
            KnownDischarge(("Discharging Akva " + stamp).toStdString(), pairs, charges, pair2Drop));
    }
    // AddPack returns a failure that tests false on success; the returned Pack carries the id the
    // store gave it, which later steps use to choose the pack.
    Pack AddPack(const QString& label, const QString& customer = {}, bool donor = false) {
        Pack p;
        p.label = label;
        p.customer = customer;
        p.donor = donor;
        EXPECT_FALSE(store->AddPack(p));
        return p;
    }
    // Records the log under the pack, as the import does, and stops the test when the log is not
    // recorded.
    void Record(const QString& log, const Pack& pack) {
        book::ImportOutcome out = book::ImportLog(*store, log, {}, pack.id);
        ASSERT_EQ(out.result, book::ImportOutcome::Result::Recorded) << out.message.toStdString();
    }
    // The pack of the book's hand-written cycles: first discharge pairs 3, 5, 7, 9 weak,
    // the last 7 and 9; and a donor whose proposals are known.
    void PackAndDonor() {
        pack = AddPack("А123ВС", "Иванов");
        before =
            Discharge("pack", "01", {4000, 4000, 2000, 4000, 2000, 4000, 2000, 4000, 2000, 4000});
        after =
            Discharge("pack", "10", {4000, 4000, 4000, 4000, 4000, 4000, 2000, 4000, 2000, 4000});
        Record(before, pack);
        Record(after, pack);
        donor = AddPack("Донор-1", {}, true);
        Record(Discharge("donor", "05", DonorCapacities, DonorCharges, 0.3), donor);
    }
    // Sets the hooks' book path from the store and waits until the window is on screen, since
    // clicks and geometry need it shown.
    CardIndex& Open(CardIndexHooks hooks = {}) {
        hooks.bookPath = store->path();
        window = std::make_unique<CardIndex>(*store, std::move(hooks), nullptr);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }
    // Reports a missing widget by name and returns null; the caller's next use of it then fails
    // the test.
    template <typename W>
    W* Find(const char* name) {
        W* w = window->findChild<W*>(name);
        EXPECT_TRUE(w) << name;
        return w;
    }
    QTableView* Packs() { return Find<QTableView>("PackTable"); }
    QTableView* Cycles() { return Find<QTableView>("CycleTable"); }
    // Chooses through the window and checks that the pack's row became current.
    void Choose(const Pack& p) {
        window->ChoosePack(p.id);
        ASSERT_EQ(Packs()->currentIndex().data().toString(), p.label);
    }
    // The single click first makes the row current, then the double click acts on it.
    void DoubleClick(QTableView* view, int row) {
        QRect cell = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    }

    QTemporaryDir dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<CardIndex> window;
    Pack pack, donor;
    QString before, after;
};

// The search finds a text anywhere in label, VIN, customer and car, in any case, Cyrillic
// included; with nothing typed the list starts with the cycles with no pack.
TEST_F(CardIndexTest, SearchFiltersAsYouTypeInAnyCase) {
    // Packs are listed after the «Без пакета» row, the one added last first.
    Pack a = AddPack("А123ВС", "Иванов Пётр");
    Pack b = AddPack("В777ОР", "ПЕТРОВА");
    b.car = "Prius 2012";
    b.vin = "JTDKB20U123456789";
    ASSERT_FALSE(store->UpdatePack(b));
    AddPack("Заказ 15", "Ёлкин");
    Open();
    QLineEdit* search = Find<QLineEdit>("PackSearch");
    EXPECT_EQ(Column(Packs()->model(), 0),
              QStringList({"Без пакета", "Заказ 15", "В777ОР", "А123ВС"}));

    // «пётр» and «петр» find different packs, so ё and е count as different letters; «%» finds
    // nothing, so it is matched as an ordinary character.
    const struct {
        const char* typed;
        QStringList labels;
    } cases[] = {
        {"иванов", {"А123ВС"}}, {"ИВАНОВ", {"А123ВС"}},
        {"пётр", {"А123ВС"}},   {"петр", {"В777ОР"}},
        {"ёлк", {"Заказ 15"}},  {"ЁЛК", {"Заказ 15"}},
        {"а123вс", {"А123ВС"}}, {"prius", {"В777ОР"}},
        {"u12345", {"В777ОР"}}, {"%", {}},
        {"нет такого", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Clears the field before typing, so each case starts from the unfiltered list.
        search->clear();
        Type(search, QString::fromUtf8(c.typed));
        EXPECT_EQ(Column(Packs()->model(), 0), c.labels);
        // With anything found, the first row is chosen, so the card shows it without a click.
        if (!c.labels.isEmpty()) {
            EXPECT_EQ(Packs()->currentIndex().data().toString(), c.labels.front())
                << "the first found is chosen";
        }
    }
}

// The cycle list shows the latest first; column 4 lists the pairs to replace, «нет» when there are
// none.
TEST_F(CardIndexTest, DoubleClickOpensTheLogThroughTheHookOrSaysItIsGone) {
    pack = AddPack("А123ВС");
    QString first = Discharge("pack", "01", AllFine);
    QString second =
        Discharge("pack", "10", {4000, 4000, 2000, 4000, 4000, 4000, 4000, 4000, 2000, 4000});
    Record(first, pack);
    Record(second, pack);
    QStringList opened;
    CardIndexHooks hooks;
    hooks.openLog = [&](const QString& path) { opened << path; };
    Open(hooks);
    Choose(pack);
    QAbstractItemModel* rows = Cycles()->model();
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->index(0, 0).data().toString(), "10.12.2026 09:00") << "latest first";
    EXPECT_EQ(rows->index(0, 1).data().toString(), "разряд");
    EXPECT_EQ(rows->index(0, 3).data().toString(), "4500");
    EXPECT_EQ(rows->index(0, 4).data().toString(), "3, 9");
    EXPECT_EQ(rows->index(1, 4).data().toString(), "нет");

    // Row 1 is the older log; the hook gets the path as the book stores it, not the file's own
    // path.
    DoubleClick(Cycles(), 1);
    EXPECT_EQ(opened, QStringList({book::BookPath(first)}));

    // Set up before the double click so the box it raises is answered.
    BoxAnswers boxes;
    ASSERT_TRUE(QFile::remove(second));
    // The log of row 0 is gone: nothing is opened, a box says it is missing, and the row's path is
    // marked as having no file.
    DoubleClick(Cycles(), 0);
    EXPECT_EQ(opened.size(), 1) << "a missing log is not opened";
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(boxes.Texts()[0].contains("нет на месте")) << boxes.Texts()[0].toStdString();
    EXPECT_TRUE(rows->index(0, 5).data().toString().endsWith("(нет файла)"));
    EXPECT_TRUE(store->CycleByPath(book::BookPath(first)).has_value());
    // The book lists the pack's cycles oldest first, so index 1 is the removed log; it stays in
    // the book, marked missing.
    EXPECT_TRUE(store->Cycles(pack.id)[1].missing) << "the book marks it missing, keeps it";
}

TEST_F(CardIndexTest, DeleteAsksFirstAndKeepsCyclesUnassignedAndLogs) {
    pack = AddPack("А123ВС");
    QString first = Discharge("pack", "01", AllFine);
    QString second = Discharge("pack", "10", AllFine);
    Record(first, pack);
    Record(second, pack);
    Open();
    Choose(pack);
    // «Нет» first, to show that refusing keeps the pack.
    BoxAnswers boxes("Нет");
    Find<QPushButton>("DeletePack")->click();
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(boxes.Texts()[0].contains("Его циклы (2) останутся в книге без пакета"));
    EXPECT_TRUE(boxes.Texts()[0].contains("Журналы циклов на диске не удаляются"));
    EXPECT_TRUE(store->PackById(pack.id)) << "«Нет» keeps the pack";

    // With «Да» the pack goes, its two cycles stay without a pack, their logs stay on disk, and
    // the list falls back to «Без пакета» chosen.
    boxes.SetAnswer("Да");
    Find<QPushButton>("DeletePack")->click();
    EXPECT_FALSE(store->PackById(pack.id));
    EXPECT_EQ(store->Cycles(std::nullopt).size(), 2u);
    EXPECT_TRUE(QFileInfo::exists(first) && QFileInfo::exists(second));
    EXPECT_EQ(Column(Packs()->model(), 0), QStringList({"Без пакета"}));
    EXPECT_EQ(Packs()->currentIndex().row(), 0);
    EXPECT_EQ(Cycles()->model()->rowCount(), 2) << "the cycles show under «Без пакета»";
}

// «Перенести в пакет…» moves the chosen cycles to a pack found in its list, or to none.
TEST_F(CardIndexTest, MoveAssignsTheChosenCyclesToAPackOrNone) {
    Pack target = AddPack("Б456", "Сидоров");
    QString log = Discharge("loose", "01", AllFine);
    // Recorded with no pack, so the cycle shows under «Без пакета».
    ASSERT_EQ(book::ImportLog(*store, log, {}, std::nullopt).result,
              book::ImportOutcome::Result::Recorded);
    Open();
    window->ChoosePack(std::nullopt);
    ASSERT_EQ(Cycles()->model()->rowCount(), 1);
    Cycles()->selectRow(0);
    // The dialog is accepted only when typing narrowed the list to the one pack, shown as label
    // and customer.
    WhenShown("MoveDialog", [](QDialog* d) {
        Type(d->findChild<QLineEdit*>("MoveSearch"), "сидор");
        auto* list = d->findChild<QListWidget*>("MovePacks");
        if (list->count() == 1 && list->currentItem()->text() == "Б456 — Сидоров")
            d->accept();
    });
    Find<QPushButton>("MoveCycles")->click();
    EXPECT_EQ(store->Cycles(target.id).size(), 1u);

    Choose(target);
    Cycles()->selectRow(0);
    // Row 0 of the move list is «Без пакета», so choosing it takes the cycle off the pack.
    WhenShown("MoveDialog", [](QDialog* d) {
        auto* list = d->findChild<QListWidget*>("MovePacks");
        list->setCurrentRow(0);
        if (list->currentItem()->text() == "Без пакета")
            d->accept();
    });
    Find<QPushButton>("MoveCycles")->click();
    EXPECT_TRUE(store->Cycles(target.id).empty());
    EXPECT_EQ(store->Cycles(std::nullopt).size(), 1u);
}

TEST_F(CardIndexTest, ImportListsTheBrokenLogAndSkipsRecordedOnesAgain) {
    pack = AddPack("А123ВС");
    QString logs = dir.filePath("logs");
    Discharge("logs", "01", AllFine);
    Discharge("logs", "10", AllFine);
    QString broken = Log("logs", "DC broken.log",
                         "Discharging Akva 2026.12.11 090000\r\nQ=1 I=x\r\nQ=2 I=1\r\n");
    // The summary must repeat the loader's own message for the broken log, so the expected text is
    // taken from the loader.
    const QString loaderMessage = report::LoadLog(broken).error;
    ASSERT_FALSE(loaderMessage.isEmpty());
    CardIndexHooks hooks;
    hooks.logFolder = logs;
    Open(hooks);
    Choose(pack);

    // The first run records two logs, the second skips both; both report the broken one.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        BoxAnswers boxes;
        QString offered;
        // Set up before the click, so the folder dialog is answered and the folder it first
        // offered is noted.
        AnswerFolder(logs, &offered);
        Find<QPushButton>("ImportFolder")->click();
        EXPECT_EQ(offered, QDir(logs).absolutePath()) << "the logs' folder is offered first";
        // The import runs apart from the click, so the test waits for the summary box; when it
        // comes, the import is over.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Texts().isEmpty(); }, 30000));
        EXPECT_FALSE(window->Importing());
        const QStringList lines = boxes.Texts()[0].split('\n');
        EXPECT_EQ(lines,
                  QStringList({run == 0 ? "Записано: 2" : "Записано: 0",
                               run == 0 ? "Пропущено, уже в книге: 0" : "Пропущено, уже в книге: 2",
                               "Не записано: 1", "DC broken.log: " + loaderMessage}));
        EXPECT_EQ(store->Cycles(pack.id).size(), 2u) << "recorded under the chosen pack";
        EXPECT_EQ(Cycles()->model()->rowCount(), 2) << "the list shows them";
        // Column 5 of the pack's row counts its cycles, updated after the import.
        EXPECT_EQ(Packs()->currentIndex().siblingAtColumn(5).data().toString(), "2");
    }
}

// «Отмена» stops the import after the log in hand; the summary says how far it came.
TEST_F(CardIndexTest, ImportStopsOnCancel) {
    QString logs = dir.filePath("many");
    // Twenty logs give the import enough work that the cancel arrives before it ends.
    for (int day = 1; day <= 20; ++day)
        Discharge("many", QString("%1").arg(day, 2, 10, QChar('0')), AllFine);
    CardIndexHooks hooks;
    hooks.logFolder = logs;
    Open(hooks);
    BoxAnswers boxes;
    AnswerFolder(logs);
    Find<QPushButton>("ImportFolder")->click();
    // Right after the click the import is running and its progress shows; the cancel stops it
    // after the log in hand.
    ASSERT_TRUE(window->Importing());
    EXPECT_TRUE(Find<QProgressBar>("ImportProgress")->isVisible());
    Find<QPushButton>("ImportCancel")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Texts().isEmpty(); }, 30000));
    const QString summary = boxes.Texts()[0];
    EXPECT_TRUE(summary.startsWith("Импорт прерван: обработано ")) << summary.toStdString();
    EXPECT_TRUE(summary.contains(" из 20 журналов."));
    // Fewer than twenty recorded shows the cancel took effect; after it the progress hides and a
    // next import may start.
    EXPECT_LT(store->Cycles(std::nullopt).size(), 20u);
    EXPECT_FALSE(Find<QProgressBar>("ImportProgress")->isVisible());
    EXPECT_TRUE(Find<QPushButton>("ImportFolder")->isEnabled()) << "a next import may start";
}

// The import's own thread and connection, as the program's users run it.
TEST_F(CardIndexTest, OrdinaryUserImportsAFolder) {
    // Skips when the test cannot run work as another user, that is, when it already runs as one.
    if (!unprivileged::Dropping())
        GTEST_SKIP() << "runs as an ordinary user already";
    QString folder = QString::fromStdString(unprivileged::MakeFolder("vandrel-card-"));
    // Everything inside runs as the ordinary user: the folder, the book file and the import's own
    // connection are all theirs.
    std::optional<std::string> answer = unprivileged::AnswerAsUser([&] {
        WriteFile(QDir(folder).filePath("DC 1.log"),
                  KnownDischarge("Discharging Akva 2026.12.01 090000", AllFine, PackCharges));
        QObject context;
        QEventLoop loop;
        QString text;
        // The book is a new file in the user's folder; of the two callbacks, only the second is
        // given, and it takes the summary and ends the wait.
        book::FolderImport import(QDir(folder).filePath("book.sqlite"), book::LogsIn(folder), {},
                                  std::nullopt, &context,
                                  {nullptr, [&](const book::ImportSummary& s) {
                                       text = book::SummaryText(s);
                                       loop.quit();
                                   }});
        // Ends the wait after 30 s if no summary comes; the text then stays empty and the
        // comparison fails.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        return text.toStdString();
    });
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "Записано: 1\nПропущено, уже в книге: 0\nНе записано: 0");
    QDir(folder).removeRecursively();
}

TEST_F(CardIndexTest, SwappedRecordsTheSwapAndTheDonorPairLeavesTheStock) {
    PackAndDonor();
    Pack other = AddPack("Б456");
    Open();
    Choose(pack);
    // Tab 2 holds the swap proposals for the chosen pack.
    Find<QTabWidget>("CardTabs")->setCurrentIndex(2);
    auto* proposals = Find<QTableWidget>("Proposals");
    // Each row's first three cells: pack pair, donor label and donor pair.
    auto rows = [&] {
        QStringList shown;
        for (int r = 0; r < proposals->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < 3; ++c)
                cells << proposals->item(r, c)->text();
            shown << cells.join(' ');
        }
        return shown;
    };
    // Pair 7 is offered donor pair 3 at 4050 and pair 9 donor pair 4, the two closest to 4000; the
    // first row is current.
    ASSERT_EQ(rows(), QStringList({"7 Донор-1 3", "9 Донор-1 4"}));
    EXPECT_EQ(proposals->item(0, 3)->text(), "4050");
    EXPECT_EQ(proposals->currentRow(), 0);

    // Records the swap of the current row; the pair is done and its donor pair leaves the offers.
    Find<QPushButton>("Swapped")->click();
    std::vector<book::Swap> swaps = store->Swaps(pack.id);
    ASSERT_EQ(swaps.size(), 1u);
    EXPECT_EQ(swaps[0].pair, 7);
    EXPECT_EQ(swaps[0].donorPair, 3);
    EXPECT_EQ(rows(), QStringList({"9 Донор-1 4"})) << "pair 7 is done, donor pair 3 is gone";
    auto* list = Find<QListWidget>("PackSwaps");
    ASSERT_EQ(list->count(), 1);
    // Each swap is listed as pack pair ← donor and donor pair, with today's date.
    EXPECT_EQ(list->item(0)->text(),
              "7 ← Донор-1 3 (" + QDate::currentDate().toString("dd.MM.yyyy") + ")");

    // Another program gives donor pair 4 away while the list still offers it.
    book::Swap elsewhere{0, other.id, 1, store->LastDischarge(donor.id)->id, donor.id, "Донор-1",
                         4, {},       {}};
    ASSERT_FALSE(Store(store->path()).AddSwap(elsewhere));
    BoxAnswers boxes;
    proposals->selectRow(0);
    // The click finds the pair already given: a box says so, no swap is added, and the offers are
    // read again, so pair 9 now gets donor pair 5 at 4200, the edge of ±5 %.
    Find<QPushButton>("Swapped")->click();
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_TRUE(boxes.Texts()[0].contains("Пара 4 пакета «Донор-1» уже отдана"))
        << boxes.Texts()[0].toStdString();
    EXPECT_EQ(store->Swaps(pack.id).size(), 1u);
    EXPECT_EQ(rows(), QStringList({"9 Донор-1 5"})) << "the next fitting pair, refreshed";
}

TEST_F(CardIndexTest, BeforeAndAfterShowsBothCyclesAndWritesTheReport) {
    PackAndDonor();
    Open();
    Choose(pack);
    // Tab 1 compares two cycles; the earliest and latest are chosen at first.
    Find<QTabWidget>("CardTabs")->setCurrentIndex(1);
    EXPECT_EQ(Find<QComboBox>("BeforeCycle")->currentText(), "01.12.2026 09:00, разряд, Aqua");
    EXPECT_EQ(Find<QComboBox>("AfterCycle")->currentText(), "10.12.2026 09:00, разряд, Aqua");
    auto* capacity = Find<PairBars>("CapacityBars");
    ASSERT_EQ(capacity->Values().size(), 10u);
    // Index 2 is pair 3, 2000 before and 4000 after; pair 7 (index 6) stays at 2000.
    EXPECT_EQ(capacity->Values()[2].before, 2000);
    EXPECT_EQ(capacity->Values()[2].after, 4000);
    EXPECT_EQ(capacity->Values()[6].after, 2000);
    EXPECT_EQ(capacity->Title(), "Ёмкость до 13 В, мАч");
    EXPECT_NEAR(*Find<PairBars>("ResistanceBars")->Values()[0].after, 80, 1e-3);
    EXPECT_EQ(Find<QLabel>("CompareSwaps")->text(), "Замены между циклами: нет");

    QString out = dir.filePath("reports");
    QDir().mkpath(out);
    // «Нет» matters only for the second click, which asks before writing over the files.
    BoxAnswers boxes("Нет");
    AnswerFolder(out);
    Find<QPushButton>("CompareReport")->click();
    QString pdf = QDir(out).filePath("А123ВС до и после.pdf");
    QString csv = QDir(out).filePath("А123ВС до и после.csv");
    ASSERT_EQ(boxes.Texts().size(), 1);
    EXPECT_EQ(boxes.Texts()[0], "Отчёт записан:\n" + QDir::toNativeSeparators(pdf) + "\n" +
                                    QDir::toNativeSeparators(csv));
    QString text = PdfText(pdf);
    EXPECT_TRUE(text.contains("Пакет «А123ВС»: до и после")) << text.toStdString();
    EXPECT_TRUE(text.contains("Заменить по второму циклу: 7, 9")) << text.toStdString();
    // The pack's facts head the table of ten pairs.
    const std::vector<QStringList> rows = CsvRows(csv);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), QStringList({"Пакет", "А123ВС"}));
    EXPECT_EQ(rows.back().front(), "10");

    // Asked before it writes over them; «Нет» leaves them.
    ASSERT_TRUE(QFile::resize(pdf, 10));
    AnswerFolder(out);
    Find<QPushButton>("CompareReport")->click();
    ASSERT_EQ(boxes.Texts().size(), 2);
    EXPECT_TRUE(boxes.Texts()[1].startsWith("Такие файлы уже есть:"));
    EXPECT_EQ(QFileInfo(pdf).size(), 10);
}

// At its first size and in the pages' font, every tab shows its buttons, labels and
// column titles whole. VANDREL_TEST_SHOTS=DIR keeps a picture of each tab there.
TEST_F(CardIndexTest, EveryTabShowsItsTextsWhole) {
    PackAndDonor();
    pack.vin = "JTDKB20U093412345";
    pack.car = "Toyota Prius 2010";
    ASSERT_FALSE(store->UpdatePack(pack));
    CardIndex& card = Open();
    // A 16-pixel font, larger than the default, so cut-off texts show up.
    QFont pages("Arial");
    pages.setPixelSize(16);
    card.setFont(pages);
    Choose(pack);
    auto* tabs = Find<QTabWidget>("CardTabs");
    for (int tab = 0; tab < tabs->count(); ++tab) {
        SCOPED_TRACE(tabs->tabText(tab).toStdString());
        tabs->setCurrentIndex(tab);
        QTest::qWait(50);
        for (QWidget* w : card.findChildren<QWidget*>()) {
            // Only widgets of this window count; dialogs and other windows are left out.
            if (!w->isVisible() || w->window() != &card)
                continue;
            auto* label = qobject_cast<QLabel*>(w);
            // Buttons and non-wrapping labels must be at least as wide as their size hint;
            // wrapping labels may take more lines instead.
            bool whole = qobject_cast<QAbstractButton*>(w) || (label && !label->wordWrap());
            if (whole) {
                EXPECT_GE(w->width(), w->sizeHint().width())
                    << w->metaObject()->className() << " " << w->objectName().toStdString();
            }
            if (auto* view = qobject_cast<QTableView*>(w)) {
                QHeaderView* header = view->horizontalHeader();
                // Every header section but the last must fit its title with 4 pixels spare; the
                // last is left out.
                for (int c = 0; c + 1 < header->count(); ++c) {
                    QString title = view->model()->headerData(c, Qt::Horizontal).toString();
                    EXPECT_GE(header->sectionSize(c),
                              header->fontMetrics().horizontalAdvance(title) + 4)
                        << view->objectName().toStdString() << " " << title.toStdString();
                }
            }
        }
        // Pictures are named by tab number and locale, so runs in several languages keep them
        // apart.
        if (qEnvironmentVariableIsSet("VANDREL_TEST_SHOTS"))
            card.grab().save(
                QDir(qEnvironmentVariable("VANDREL_TEST_SHOTS"))
                    .filePath(QString("card_index_%1_%2.png").arg(tab).arg(QLocale().name())));
    }
}

// The rows of «Стенды» as the board shows them: each row's texts, and whether it is grey.
struct BoardRow {
    QStringList texts;
    bool grey = false;
};

// A row counts as grey when its first cell has a foreground brush set; every other cell must carry
// the same brush.
std::vector<BoardRow> BoardRows(QTableWidget* table) {
    std::vector<BoardRow> rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        BoardRow r;
        const QBrush first = table->item(row, 0)->foreground();
        r.grey = first.style() != Qt::NoBrush;
        for (int column = 0; column < table->columnCount(); ++column) {
            QTableWidgetItem* item = table->item(row, column);
            r.texts << item->text();
            EXPECT_EQ(item->foreground(), first) << "the whole row alike, column " << column;
        }
        rows.push_back(r);
    }
    return rows;
}

// Makes a bench's row `seconds` older in the book, as a bench that stopped writing leaves it.
void AgeBench(const QString& bookFile, const QString& name, int seconds) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "aging");
        db.setDatabaseName(bookFile);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // Moves the row's last-written time back, as if the bench had not written since.
        q.prepare("UPDATE benches SET updated = updated - ? WHERE name = ?");
        q.addBindValue(seconds);
        q.addBindValue(name);
        ASSERT_TRUE(q.exec());
        db.close();
    }
    QSqlDatabase::removeDatabase("aging");
}

// Every bench with its state, figures and age; one without news for a minute is grey, and
// black again once it writes. The age is the book's: the test ages a row in the table.
// VANDREL_TEST_SHOTS=DIR keeps a picture of the tab there.
TEST_F(CardIndexTest, BenchesShowTheirStateAndTheSilentOnesGrey) {
    // 3725 s under current is 1 h 2 min 5 s, shown as "1:02:05"; the weakest pair shows as "7:
    // 12,50" with two decimals and the locale's separator.
    book::Bench running{.name = "bench-1 № 2",
                        .port = "/dev/ttyUSB0",
                        .model = "Prius",
                        .state = "разряд",
                        .qMah = 2345,
                        .secondsUnderCurrent = 3725,
                        .weakestPair = 7,
                        .weakestVolts = 12.5,
                        .packLabel = "А123ВС",
                        .lastEvent = "17.12 09:00:00 Начат разряд, ECU Prius"};
    book::Bench silent{.name = "bench-2",
                       .port = "COM3",
                       .model = "Aqua",
                       .state = "пауза",
                       .qMah = 800,
                       .packLabel = "В777ОР",
                       .lastEvent = "17.12 08:58:00 Пауза"};
    ASSERT_FALSE(store->WriteBench(running));
    ASSERT_FALSE(store->WriteBench(silent));
    // Two hundred seconds old is over a minute, so the row turns grey and reads «3 мин назад»,
    // whole minutes only.
    AgeBench(dir.filePath("book.sqlite"), "bench-2", 200);
    CardIndex& card = Open();
    QFont pages("Arial");
    pages.setPixelSize(16);
    card.setFont(pages);
    auto* tabs = Find<QTabWidget>("CardTabs");
    tabs->setCurrentWidget(Find<BenchBoard>("BenchBoard"));
    auto* table = Find<QTableWidget>("BenchTable");
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 2; }, 10000));

    std::vector<BoardRow> rows = BoardRows(table);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].grey);
    std::map<QString, QString> cells;
    for (int column = 0; column < table->columnCount(); ++column)
        cells[table->horizontalHeaderItem(column)->text()] = rows[0].texts[column];
    // The age of a fresh row depends on when the board read it, so only its form is checked.
    EXPECT_TRUE(cells["Обновлено"].endsWith(" с назад")) << cells["Обновлено"].toStdString();
    cells.erase("Обновлено");
    const std::map<QString, QString> expected{
        {"Стенд", "bench-1 № 2"},
        {"Состояние", "разряд"},
        {"Q, мАч", "2345"},
        {"Под током", "1:02:05"},
        {"Слабая пара, В", QString("7: 12") + QChar(numtext::DecimalSeparator()) + "50"},
        {"Пакет", "А123ВС"},
        {"ECU", "Prius"},
        {"Порт", "/dev/ttyUSB0"},
        {"Последнее событие", "17.12 09:00:00 Начат разряд, ECU Prius"}};
    EXPECT_EQ(cells, expected);
    EXPECT_TRUE(rows[1].grey);
    EXPECT_EQ(rows[1].texts[0], "bench-2");
    EXPECT_EQ(rows[1].texts[1], "3 мин назад");
    // Paused with no time under current, the cell stays empty.
    EXPECT_EQ(rows[1].texts[4], "") << "no time under current while paused";
    if (qEnvironmentVariableIsSet("VANDREL_TEST_SHOTS"))
        card.grab().save(QDir(qEnvironmentVariable("VANDREL_TEST_SHOTS"))
                             .filePath(QString("card_index_benches_%1.png").arg(QLocale().name())));

    // Writing the bench again renews its time, so at the board's next refresh it is black again.
    silent.state = "разряд";
    ASSERT_FALSE(store->WriteBench(silent));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !BoardRows(table)[1].grey; }, 10000))
        << "black again once it writes, at the next refresh";
    EXPECT_EQ(BoardRows(table)[1].texts[2], "разряд");
}

TEST(BenchBoardTexts, AgesAndDurations) {
    const struct {
        qint64 seconds;
        const char* age;
        const char* duration;
    } cases[] = {{0, "0 с назад", "0:00:00"},    {59, "59 с назад", "0:00:59"},
                 {60, "1 мин назад", "0:01:00"}, {3599, "59 мин назад", "0:59:59"},
                 {3600, "1 ч назад", "1:00:00"}, {90061, "1 дн назад", "25:01:01"},
                 {-5, "0 с назад", "0:00:00"}};
    for (const auto& c : cases) {
        EXPECT_EQ(BenchAgeText(c.seconds), c.age) << c.seconds;
        EXPECT_EQ(BenchDurationText(c.seconds), c.duration) << c.seconds;
    }
}

// A server that stops answers nothing: the rows already shown stay, the note says why, and
// the board reads again once the server is back.
TEST(BenchBoardOnServer, StoppedServerLeavesTheRowsAndSaysSo) {
    std::string why;
    PgCluster* cluster = PgCluster::Get(why);
    if (!cluster)
        GTEST_SKIP() << why;
    const QString uri = cluster->NewBook();
    // A store that carries the password itself, since nothing here sets PGPASSWORD.
    Store store(uri, Store::DefaultWaitMs, PgCluster::Password);
    ASSERT_TRUE(store.writable()) << store.message().toStdString();
    ASSERT_FALSE(store.WriteBench({.name = "bench-1", .state = "заряд"}));
    CardIndexHooks hooks;
    hooks.bookPath = uri;
    hooks.password = PgCluster::Password;
    CardIndex card(store, std::move(hooks), nullptr);
    card.show();
    auto* tabs = card.findChild<QTabWidget*>("CardTabs");
    auto* board = card.findChild<BenchBoard*>("BenchBoard");
    auto* table = card.findChild<QTableWidget*>("BenchTable");
    auto* note = card.findChild<QLabel*>("BenchNote");
    ASSERT_TRUE(tabs && board && table && note);
    tabs->setCurrentWidget(board);
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 1; }, 10000));
    const QString usual = note->text();

    ASSERT_TRUE(cluster->Stop());
    // Asks for a read right after the stop, so the failure is seen without waiting for the next
    // refresh.
    board->Refresh();
    const bool told = QTest::qWaitFor([&] { return note->text() != usual; }, 20000);
    // The note and row count are taken before the server starts again, so they show the stopped
    // state.
    const QString said = note->text();
    const int rows = table->rowCount();
    ASSERT_TRUE(cluster->Start());
    ASSERT_TRUE(told);
    EXPECT_TRUE(said.contains("сервер", Qt::CaseInsensitive)) << said.toStdString();
    EXPECT_FALSE(said.contains(PgCluster::Password));
    EXPECT_EQ(rows, 1) << "the rows already read stay";
    // No further call is made here; the board reads again on its own once the server is up.
    EXPECT_TRUE(QTest::qWaitFor([&] { return note->text() == usual; }, 20000))
        << note->text().toStdString();
}

// A book of a newer program is read, never written; one that is not a book is named and
// the window stays empty.
TEST_F(CardIndexTest, BookThatCannotBeWrittenLeavesTheWritingButtonsOff) {
    pack = AddPack("А123ВС");
    Record(Discharge("pack", "01", AllFine), pack);
    // The store is closed first, so the raw write below is the only connection to the file.
    store.reset();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "newer");
        db.setDatabaseName(dir.filePath("book.sqlite"));
        ASSERT_TRUE(db.open());
        // user_version 99 marks the book as made by a newer program, which the store then opens
        // for reading only.
        ASSERT_TRUE(QSqlQuery(db).exec("PRAGMA user_version = 99"));
        db.close();
    }
    QSqlDatabase::removeDatabase("newer");
    const QString notABook = WriteFile(dir.filePath("notes.sqlite"), "записки, не книга\n");
    const struct {
        QString path;
        QStringList labels;
    } cases[] = {{dir.filePath("book.sqlite"), {"Без пакета", "А123ВС"}}, {notABook, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // The window goes before the store it refers to is replaced.
        window.reset();
        store = std::make_unique<Store>(c.path);
        ASSERT_FALSE(store->writable());
        Open();
        auto* problem = Find<QLabel>("BookProblem");
        EXPECT_TRUE(problem->isVisible());
        EXPECT_EQ(problem->text(), store->message());
        EXPECT_EQ(Column(Packs()->model(), 0), c.labels);
        // Every button that writes to the book is off.
        for (const char* name : {"NewPack", "EditPack", "DeletePack", "ImportFolder", "MoveCycles"})
            EXPECT_FALSE(Find<QPushButton>(name)->isEnabled()) << name;
    }
}

// The pack's dialog keeps a refusal inside it, in red, with what was typed.
TEST_F(CardIndexTest, PackDialogShowsRefusalsWithoutClosing) {
    AddPack("А123ВС");
    QStringList problems;
    bool saved = false;
    // Runs while EditPackDialog waits: an empty label, then a label that differs only in case from
    // an existing one, are both refused inside the dialog, which stays open.
    WhenShown("PackDialog", [&](QDialog* d) {
        auto* label = d->findChild<QLineEdit*>("PackLabel");
        auto* problem = d->findChild<QLabel*>("PackProblem");
        auto* save = d->findChild<QPushButton*>("PackSave");
        save->click();
        problems << problem->text();
        label->setText("а123вс");
        save->click();
        problems << problem->text();
        saved = !d->isVisible();
        if (qEnvironmentVariableIsSet("VANDREL_TEST_SHOTS"))
            d->grab().save(QDir(qEnvironmentVariable("VANDREL_TEST_SHOTS"))
                               .filePath("pack_dialog_" + QLocale().name() + ".png"));
        // Spaces around the label are trimmed; the pack is stored as «В777ОР» with its customer
        // and donor mark.
        label->setText("  В777ОР ");
        d->findChild<QLineEdit*>("PackCustomer")->setText("Петров");
        d->findChild<QCheckBox*>("PackDonor")->setChecked(true);
        save->click();
    });
    std::optional<Pack> made = EditPackDialog(nullptr, *store, Pack{});
    ASSERT_EQ(problems.size(), 2);
    EXPECT_FALSE(problems[0].isEmpty()) << "an empty label";
    EXPECT_EQ(problems[1], "Пакет «а123вс» уже есть в книге");
    EXPECT_FALSE(saved);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->label, "В777ОР");
    // The lower-case lookup finds it, since labels are matched without regard to case.
    std::optional<Pack> stored = store->PackByLabel("в777ор");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->customer, "Петров");
    EXPECT_TRUE(stored->donor);

    WhenShown("PackDialog", [](QDialog* d) {
        d->findChild<QLineEdit*>("PackLabel")->setText("изменено");
        d->findChild<QPushButton*>("PackCancel")->click();
    });
    // «Отмена» returns no pack and leaves the stored label as it was.
    EXPECT_FALSE(EditPackDialog(nullptr, *store, *stored));
    EXPECT_EQ(store->PackById(stored->id)->label, "В777ОР") << "«Отмена» changes nothing";
}

// Each pair's bars stand in its own slot, before left of after, as high as the figure on
// the axis; a figure not known has no bar.
TEST(PairBarsGeometry, BarsStandInTheirPairsSlot) {
    // The plot is 400 wide from x = 40; four pairs give slots 100 wide at 40, 140, 240 and 340.
    const QRectF plot(40, 10, 400, 200);
    const report::BarAxis axis{5000, 1000};
    std::vector<book::PairValues> values{
        {1, 4000, 5000}, {2, std::nullopt, 2500}, {3, 1000, std::nullopt}, {4, 7000, 0}};
    std::vector<book::PairBarRects> bars = book::GroupedBarRects(values, axis, plot);
    ASSERT_EQ(bars.size(), 4u);
    for (size_t i = 0; i < bars.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(bars[i].slot.left(), 40 + 100.0 * i);
        EXPECT_DOUBLE_EQ(bars[i].slot.width(), 100);
        for (const QRectF& bar : {bars[i].before, bars[i].after}) {
            if (bar.isEmpty())
                continue;
            EXPECT_TRUE(bars[i].slot.contains(bar)) << "inside its slot";
            EXPECT_DOUBLE_EQ(bar.bottom(), plot.bottom());
        }
    }
    // Heights scale to the axis' top of 5000 over a plot 200 high: 4000 gives 160, 5000 gives 200
    // and 2500 gives 100.
    EXPECT_DOUBLE_EQ(bars[0].before.height(), 160);
    EXPECT_DOUBLE_EQ(bars[0].after.height(), 200);
    EXPECT_LE(bars[0].before.right(), bars[0].after.left());
    // A figure not known has no bar; a zero after-figure also gives an empty bar.
    EXPECT_TRUE(bars[1].before.isEmpty());
    EXPECT_DOUBLE_EQ(bars[1].after.height(), 100);
    EXPECT_TRUE(bars[2].after.isEmpty());
    // A figure of 7000, above the axis' 5000, stops at the plot's top, 200 high.
    EXPECT_DOUBLE_EQ(bars[3].before.height(), 200) << "a figure over the axis stops at its top";
    EXPECT_TRUE(bars[3].after.isEmpty());
}

}  // namespace
