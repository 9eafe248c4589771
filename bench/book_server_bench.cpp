// The pack book on a PostgreSQL server over loopback: a throw-away server of its own,
// 10 000 packs, a search as the user types a letter, a cycle's end with its 20 pairs, and
// the load of ten benches writing their rows.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

// The CPU time the server's processes have used, in ms: every "postgres" process of this
// machine, which during a benchmark run is the throw-away server alone.
double ServerCpuMs() {
    double ticks = 0;
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    while (dirent* entry = readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos ||
            line.substr(open + 1, close - open - 1) != "postgres")
            continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 13; ++i)
            rest >> field;  // state .. cmajflt
        double utime = 0, stime = 0;
        rest >> utime >> stime;
        ticks += utime + stime;
    }
    closedir(proc);
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Ten benches, each writing its row every 10 s: one round here is the ten rows the shop's
// server takes in 10 s. The server's own CPU time per round, over those 10 s, is its load.
void ServerTenBenchRows(benchmark::State& state) {
    if (Book().uri.isEmpty()) {
        state.SkipWithError(Book().why.c_str());
        return;
    }
    constexpr int Benches = 10;
    std::vector<std::unique_ptr<book::Store>> stores;
    std::vector<book::Bench> rows(Benches);
    for (int b = 0; b < Benches; ++b) {
        stores.push_back(std::make_unique<book::Store>(Book().uri));
        rows[b].name = QString("bench-%1 № %2").arg(b).arg(b + 1);
        rows[b].port = "/dev/ttyUSB0";
        rows[b].model = "Prius";
        rows[b].state = "разряд";
        rows[b].packLabel = QString("А%1ВС").arg(b, 5, 10, QChar('0'));
        rows[b].lastEvent = "Разряд начат";
    }
    const double cpuBefore = ServerCpuMs();
    int round = 0;
    for (auto _ : state) {
        ++round;
        for (int b = 0; b < Benches; ++b) {
            rows[b].qMah = round * 10.0;
            rows[b].secondsUnderCurrent = round * 10;
            rows[b].weakestPair = 1 + (round + b) % 14;
            rows[b].weakestVolts = 15.1;
            if (book::Failure f = stores[b]->WriteBench(rows[b])) {
                state.SkipWithError(f.message.toStdString().c_str());
                return;
            }
        }
    }
    const double cpuPerRound = (ServerCpuMs() - cpuBefore) / double(round);
    state.counters["server_cpu_ms_per_10s"] = cpuPerRound;
    state.counters["server_load_percent"] = cpuPerRound / 10000.0 * 100.0;
}
BENCHMARK(ServerTenBenchRows)->Unit(benchmark::kMillisecond);

}  // namespace
