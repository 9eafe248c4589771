// The pack book on a PostgreSQL server over loopback: a throw-away server of its own,
// 10 000 packs, a search as the user types a letter and a cycle's end with its 20 pairs.
#include <benchmark/benchmark.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <cstdlib>
#include <string>

#include "book/book_server.h"
#include "book/book_store.h"
#include "cycle_end_bench.h"
#include "support/pg_cluster.h"

namespace {

constexpr int Packs = 10000;

const QStringList Surnames{"Иванов", "Петров",   "Сидоров", "Кузнецов", "Смирнов",
                           "Попов",  "Васильев", "Соколов", "Михайлов", "Новиков"};

// The server's book, filled once through one plain connection and one transaction: what is
// measured is the store reading and writing it.
struct ServerBook {
    QString uri;
    std::string why;

    ServerBook() {
        PgCluster* cluster = PgCluster::Get(why);
        if (!cluster)
            return;
        setenv("PGPASSWORD", PgCluster::Password, 1);
        const QString book = cluster->NewBook();
        { book::Store schema(book); }
        const book::BookAddress address = book::ReadBookAddress(book);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "fill");
            db.setHostName(address.host);
            db.setPort(address.port);
            db.setDatabaseName(address.database);
            db.setUserName(address.user);
            db.setPassword(PgCluster::Password);
            if (!db.open()) {
                why = db.lastError().text().toStdString();
                return;
            }
            QSqlQuery q(db);
            q.exec("BEGIN");
            QSqlQuery pack(db);
            pack.prepare(
                "INSERT INTO packs (label, label_key, vin, customer, car, created, search,"
                " last_used, cycle_count) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 10)");
            for (int p = 1; p <= Packs; ++p) {
                QString label = QString("А%1ВС").arg(p, 5, 10, QChar('0'));
                QString customer = Surnames[p % Surnames.size()] + " " + QString::number(p);
                QString vin = QString("JTDKB20U%1").arg(p, 9, 10, QChar('0'));
                QString car = "Prius " + QString::number(2004 + p % 15);
                QString used = QDateTime(QDate(2024, 1, 1), QTime(9, 0))
                                   .addSecs(p * 6000L)
                                   .toString(Qt::ISODate);
                for (const QVariant& v :
                     {QVariant(label), QVariant(book::SearchKey(label)), QVariant(vin),
                      QVariant(customer), QVariant(car), QVariant("2024-01-01T09:00:00"),
                      QVariant(book::SearchKey(label + "\n" + vin + "\n" + customer + "\n" + car)),
                      QVariant(used)})
                    pack.addBindValue(v);
                pack.exec();
            }
            q.exec("COMMIT");
            q.exec("ANALYZE packs");
        }
        QSqlDatabase::removeDatabase("fill");
        uri = book;
    }
};

ServerBook& Book() {
    static ServerBook book;
    return book;
}

// What the list holds after each letter of "иванов 12" is typed: every pack found, or the
// latest `state.range(0)` of them.
void ServerSearchAsYouType(benchmark::State& state) {
    if (Book().uri.isEmpty()) {
        state.SkipWithError(Book().why.c_str());
        return;
    }
    const int limit = state.range(0) > 0 ? static_cast<int>(state.range(0)) : -1;
    book::Store store(Book().uri);
    const QString typed = "иванов 12";
    int letter = 0;
    for (auto _ : state) {
        letter = letter % typed.size() + 1;
        benchmark::DoNotOptimize(store.FindPacks(typed.left(letter), limit).size());
    }
    state.counters["packs"] = Packs;
}
BENCHMARK(ServerSearchAsYouType)->Arg(0)->Arg(500)->Unit(benchmark::kMillisecond);

// A cycle's end with its 20 pairs, one SERIALIZABLE transaction over loopback.
void ServerRecordCycleEnd(benchmark::State& state) {
    if (Book().uri.isEmpty()) {
        state.SkipWithError(Book().why.c_str());
        return;
    }
    book::Store store(Book().uri);
    RecordCycleEnds(state, store, "/logs/DC " + QUuid::createUuid().toString() + ".log");
}
BENCHMARK(ServerRecordCycleEnd)->Unit(benchmark::kMillisecond);

}  // namespace
