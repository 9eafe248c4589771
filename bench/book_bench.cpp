// The pack book on a shop's book of years: 10 000 packs and 100 000 cycles of 20 pairs.
// A search as the user types a letter, a cycle's end recorded with its 20 pairs, and
// «Картотека…» opened on it; and a folder of 500 logs imported.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProgressBar>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QVariant>
#include <functional>
#include <memory>

#include "book/book_store.h"
#include "book/card_index.h"
#include "book/folder_import.h"
#include "cycle_end_bench.h"
#include "log_generator.h"
#include "platform/numtext/numtext.h"

namespace {

constexpr int Packs = 10000;
constexpr int CyclesPerPack = 10;

const QStringList Surnames{"Иванов", "Петров",   "Сидоров", "Кузнецов", "Смирнов",
                           "Попов",  "Васильев", "Соколов", "Михайлов", "Новиков"};

// The book is filled once through one plain connection and one transaction: what is
// measured is the store reading and writing it, not the filling.
struct BigBook {
    QTemporaryDir folder;
    QString path = folder.filePath("book.sqlite");

    BigBook() {
        { book::Store schema(path); }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fill");
            db.setDatabaseName(path);
            db.open();
            QSqlQuery q(db);
            q.exec("BEGIN");
            QSqlQuery pack(db), cycle(db), pair(db);
            pack.prepare(
                "INSERT INTO packs (id, label, label_key, vin, customer, car, created, search)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
            cycle.prepare(
                "INSERT INTO cycles (id, pack_id, log_path, kind, model, started, ended, q_mah,"
                " pairs, u_volts, share_percent, resistance_factor) VALUES"
                " (?, ?, ?, 'discharge', 'Prius', ?, ?, 6000, 20, 13, 85, 1.5)");
            pair.prepare(
                "INSERT INTO pair_figures (cycle_id, pair, capacity_mah, reached_u,"
                " share_percent, r_mohm, u_start, u_min, u_end, verdict) VALUES"
                " (?, ?, 6000, 1, 100, 80, 14, 12.9, 12.9, ?)");
            int cycleId = 0;
            for (int p = 1; p <= Packs; ++p) {
                QString label = QString("А%1ВС").arg(p, 5, 10, QChar('0'));
                QString customer = Surnames[p % Surnames.size()] + " " + QString::number(p);
                QString vin = QString("JTDKB20U%1").arg(p, 9, 10, QChar('0'));
                QString car = "Prius " + QString::number(2004 + p % 15);
                for (const QVariant& v :
                     {QVariant(p), QVariant(label), QVariant(book::SearchKey(label)), QVariant(vin),
                      QVariant(customer), QVariant(car), QVariant("2024-01-01T09:00:00"),
                      QVariant(book::SearchKey(label + "\n" + vin + "\n" + customer + "\n" + car))})
                    pack.addBindValue(v);
                pack.exec();
                for (int c = 0; c < CyclesPerPack; ++c) {
                    ++cycleId;
                    QString started = QDateTime(QDate(2024, 1, 1), QTime(9, 0))
                                          .addSecs(cycleId * 600L)
                                          .toString(Qt::ISODate);
                    for (const QVariant& v : {QVariant(cycleId), QVariant(p),
                                              QVariant(QString("/logs/DC %1.log").arg(cycleId)),
                                              QVariant(started), QVariant(started)})
                        cycle.addBindValue(v);
                    cycle.exec();
                    for (int k = 1; k <= 20; ++k) {
                        pair.addBindValue(cycleId);
                        pair.addBindValue(k);
                        pair.addBindValue(k == 7 ? "replace" : "ok");
                        pair.exec();
                    }
                }
            }
            q.exec(
                "UPDATE packs SET cycle_count = (SELECT COUNT(*) FROM cycles c WHERE c.pack_id ="
                " packs.id), last_used = (SELECT MAX(c.started) FROM cycles c WHERE c.pack_id ="
                " packs.id)");
            q.exec("COMMIT");
        }
        QSqlDatabase::removeDatabase("fill");
    }
};

BigBook& Book() {
    static BigBook book;
    return book;
}

// What the list holds after each letter of "иванов 12" is typed: every pack found, or the
// latest `state.range(0)` of them (a list shows a screenful; 0: all).
void SearchAsYouType(benchmark::State& state) {
    const int limit = state.range(0) > 0 ? static_cast<int>(state.range(0)) : -1;
    book::Store store(Book().path);
    const QString typed = "иванов 12";
    size_t found = 0;
    int letter = 0;
    for (auto _ : state) {
        letter = letter % typed.size() + 1;
        found = store.FindPacks(typed.left(letter), limit).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["packs"] = Packs;
    state.counters["cycles"] = Packs * CyclesPerPack;
}
BENCHMARK(SearchAsYouType)->Arg(0)->Arg(500)->Unit(benchmark::kMillisecond);

// The whole list with nothing typed: what «Картотека…» shows first.
void AllPacks(benchmark::State& state) {
    book::Store store(Book().path);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.FindPacks(""));
}
BENCHMARK(AllPacks)->Unit(benchmark::kMillisecond);

// A pack's cycles, its row chosen in the list.
void PackCycles(benchmark::State& state) {
    book::Store store(Book().path);
    qint64 id = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.Cycles(id));
        id = id % Packs + 1;
    }
}
BENCHMARK(PackCycles)->Unit(benchmark::kMillisecond);

// A cycle's end with its 20 pairs, one transaction.
void RecordCycleEnd(benchmark::State& state) {
    book::Store store(Book().path);
    RecordCycleEnds(state, store,
                    Book().folder.filePath("DC " + QUuid::createUuid().toString() + ".log"));
}
BENCHMARK(RecordCycleEnd)->Unit(benchmark::kMillisecond);

// Whether a widget has been painted since it was watched.
class PaintSeen : public QObject {
  public:
    bool seen = false;
    bool eventFilter(QObject*, QEvent* event) override {
        seen = seen || event->type() == QEvent::Paint;
        return false;
    }
};

// «Картотека…» from its construction to its pack list first painted: the latest packs
// read, the latest pack chosen and its cycles shown.
void OpenCardIndex(benchmark::State& state) {
    book::Store store(Book().path);
    int rows = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        PaintSeen painted;
        {
            CardIndex window(store, {}, nullptr);
            auto* list = window.findChild<QTableView*>("PackTable");
            list->viewport()->installEventFilter(&painted);
            window.show();
            while (!painted.seen && clock.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            state.SetIterationTime(clock.nsecsElapsed() / 1e9);
            rows = list->model()->rowCount();
        }
        if (!painted.seen)
            state.SkipWithError("the pack list was never painted");
    }
    state.counters["listed"] = rows;
}
BENCHMARK(OpenCardIndex)->UseManualTime()->Unit(benchmark::kMillisecond);

// A folder of 500 logs of 20 pairs and 2 000 records: one log written, the others hard
// links to it, each a log of its own to the book.
struct ImportFolder {
    static constexpr int Logs = 500;
    QTemporaryDir folder;
    QStringList logs;

    ImportFolder() {
        std::string text = GenerateLog({"GS450h", 2000, 5, numtext::DecimalSeparator()});
        QString first = folder.filePath("DC 000.log");
        QFile file(first);
        file.open(QIODevice::WriteOnly);
        file.write(text.data(), static_cast<qint64>(text.size()));
        file.close();
        logs << first;
        for (int i = 1; i < Logs; ++i) {
            QString link = folder.filePath(QString("DC %1.log").arg(i, 3, 10, QChar('0')));
            if (::link(QFile::encodeName(first).constData(), QFile::encodeName(link).constData()))
                break;
            logs << link;
        }
    }
};

// The longest the window's thread went without running a 5 ms timer, in ms, while
// `work` ran the event loop until it quit.
qint64 LongestStall(const std::function<void(QEventLoop&)>& work) {
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    beat.start(5);
    work(loop);
    loop.exec();
    return longest;
}

// The import into an empty book as the card index runs it: on its own thread, the
// window's thread taking its progress. "stall_ms" is the longest the window's thread went
// without running a 5 ms timer meanwhile; "idle_stall_ms" the same over 5 s with nothing
// to do, which is what the machine's load alone gives.
void ImportFiveHundredLogs(benchmark::State& state) {
    ImportFolder folder;
    if (folder.logs.size() != ImportFolder::Logs) {
        state.SkipWithError("could not link the logs");
        return;
    }
    book::ImportSummary summary;
    qint64 stall = 0;
    for (auto _ : state) {
        QTemporaryDir bookFolder;
        QObject context;
        QProgressBar bar;
        bar.setRange(0, ImportFolder::Logs);
        std::unique_ptr<book::FolderImport> import;
        stall = std::max(stall, LongestStall([&](QEventLoop& loop) {
            import = std::make_unique<book::FolderImport>(
                bookFolder.filePath("book.sqlite"), folder.logs, report::Thresholds{},
                std::nullopt, &context,
                book::FolderImport::Reports{[&](int done, int) { bar.setValue(done); },
                                            [&](const book::ImportSummary& s) {
            summary = s;
            loop.quit();
                                            }
    });
}));
}
if (summary.recorded != ImportFolder::Logs)
    state.SkipWithError(book::SummaryText(summary).toStdString().c_str());
state.counters["logs"] = summary.recorded;
state.counters["stall_ms"] = static_cast<double>(stall);
state.counters["idle_stall_ms"] = static_cast<double>(
    LongestStall([](QEventLoop& loop) { QTimer::singleShot(5000, &loop, &QEventLoop::quit); }));
}
BENCHMARK(ImportFiveHundredLogs)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
