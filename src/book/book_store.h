#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "book/book_schema.h"
#include "book/book_server.h"

class QSqlQuery;

namespace book {

struct Pack {
    qint64 id = 0;
    QString label;  // what the technician calls it: a plate, a customer, a job number
    QString vin;
    QString customer;
    QString car;
    QString note;
    bool donor = false;
    QDateTime created;
    int cycles = 0;      // read back only
    QDateTime lastUsed;  // read back only: the latest cycle's start, else `created`
};

enum class Kind { Discharge, Charge };

struct PairRow {
    int pair = 0;
    std::optional<double> capacity;  // mAh to U; none in a charge
    bool reachedVoltage = true;  // false: the pair never fell to U, its capacity is at least this
    std::optional<double> sharePercent;  // of the pack's median capacity
    std::optional<double> resistance;    // mΩ
    double startVoltage = 0;
    double lowestVoltage = 0;
    double endVoltage = 0;
    bool replace = false;
};

struct Cycle {
    qint64 id = 0;
    std::optional<qint64> packId;
    QString packLabel;  // read back only
    QString logPath;
    Kind kind = Kind::Discharge;
    QString model;
    QDateTime started;
    QDateTime ended;             // invalid while the cycle runs
    std::optional<double> qMah;  // "Q=" of the last record, once the cycle has ended
    int pairs = 0;
    double residualVoltage = 13;  // the U and thresholds the figures were computed with
    double capacityShare = 85;
    double resistanceFactor = 1.5;
    std::optional<qint64> logSize;
    QDateTime logModified;
    bool missing = false;
    int toReplace = 0;  // read back only
};

struct Swap {
    qint64 id = 0;
    qint64 packId = 0;
    int pair = 0;
    qint64 donorCycleId = 0;
    std::optional<qint64> donorPackId;
    QString donorLabel;
    int donorPair = 0;
    QDate date;
    QString note;
};

// A running program's latest state, one row a bench, for the office to watch.
struct Bench {
    QString name = {};  // the computer's name, and " № " with the window's number when it has one
    QString port = {};
    QString model = {};  // the ECU's
    QString state = {};  // in Russian: «разряд», «пауза», «остановлен: …»
    std::optional<double> qMah = {};
    std::optional<qint64> secondsUnderCurrent = {};
    std::optional<int> weakestPair = {};
    std::optional<double> weakestVolts = {};
    QString packLabel = {};
    QString lastEvent = {};
    qint64 ageSeconds = 0;  // read back only: the book's clock minus the row's last writing
};

// What went wrong with the book, so the caller can act on it (a locked book is tried
// again later; a damaged one is left alone) and show the message.
struct Failure {
    // Unreachable: the book's server did not answer; the change was not written and may
    // be tried again once it does.
    enum class Cause {
        None,
        ReadOnly,
        Damaged,
        Locked,
        DiskFull,
        Duplicate,
        NotFound,
        Other,
        Unreachable
    };
    Cause cause = Cause::None;
    QString message;  // Russian, names the book's file or server
    explicit operator bool() const { return cause != Cause::None; }
};

// The pack book's store: one database through Qt SQL, a file on this computer or a shop's
// PostgreSQL server, with no widgets, shared by the window and vandrel-book. Each change is
// one transaction, so a failure (a full disk, a lock held too long, a server gone) leaves
// the book as it was. Texts from the user reach SQL only as bound values. One object holds
// one connection and is used from one thread; a server's connection that broke is opened
// again by the next change or read.
class Store {
  public:
    enum class State { Open, ReadOnly, Damaged, Locked, Failed };

    // Opens or creates the book at `path`: a file, or a server's URI (postgresql://USER@
    // HOST:PORT/DB?sslmode=..., see BookAddress). A newer book is opened read-only, a
    // damaged one not at all and never written. `password` is the server's; without it
    // libpq takes PGPASSWORD or ~/.pgpass.
    explicit Store(const QString& path, int waitMs = DefaultWaitMs, const QString& password = {});
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    State state() const { return state_; }
    bool usable() const { return state_ == State::Open || state_ == State::ReadOnly; }
    bool writable() const { return state_ == State::Open; }
    // Why the book is not open, or read-only; empty when all is well.
    const QString& message() const { return message_; }
    // The file, or the server's URI without its query.
    const QString& path() const { return path_; }
    int version() const { return version_; }
    Engine engine() const { return address_.engine; }
    // Why the server was not reached when the store opened; None for a file.
    ServerProblem serverProblem() const { return problem_; }

    // Packs.
    Failure AddPack(Pack& pack);  // sets pack.id; the label is required and unique
    Failure UpdatePack(const Pack& pack);
    Failure DeletePack(qint64 id);  // its cycles stay, unassigned
    // The packs whose label, VIN, customer or car hold `text` (any case), latest first.
    std::vector<Pack> FindPacks(const QString& text, int limit = -1);
    std::optional<Pack> PackById(qint64 id);
    std::optional<Pack> PackByLabel(const QString& label);

    // Cycles.
    // A change a bench sent from its outbox carries the key the bench made for it: sent
    // again after its answer was lost, it is found already written and not written twice
    // (cycle.id then stays 0).
    // A cycle as its log opens: no figures yet. Sets cycle.id.
    Failure StartCycle(Cycle& cycle, const QString& changeKey = {});
    // The cycle's end: its last figures and its pairs, in one transaction.
    Failure EndCycle(const Cycle& cycle, const std::vector<PairRow>& pairs);
    // A whole cycle read from its log. A log already in the book under the same path is
    // written over (its figures replaced), keeping its pack unless `cycle.packId` is set.
    Failure RecordCycle(Cycle& cycle, const std::vector<PairRow>& pairs,
                        const QString& changeKey = {});
    Failure AssignCycle(qint64 cycleId, std::optional<qint64> packId);
    std::optional<Cycle> CycleById(qint64 id);
    std::optional<Cycle> CycleByPath(const QString& logPath);
    // The pack's cycles, earliest first; with no pack, the unassigned ones.
    std::vector<Cycle> Cycles(std::optional<qint64> packId);
    std::vector<PairRow> PairFigures(qint64 cycleId);
    // Marks the cycles whose log is gone (and unmarks those back). Returns how many are
    // missing.
    int CheckLogs(std::optional<qint64> packId = std::nullopt);

    // The pack's last discharge that has ended, the one its verdicts and donor pairs come from.
    std::optional<Cycle> LastDischarge(qint64 packId);
    std::vector<Pack> DonorPacks();

    // Swaps.
    Failure AddSwap(Swap& swap);  // fails with Duplicate when the donor pair is already used
    std::vector<Swap> Swaps(qint64 packId);
    // Every donor pair already used, as (donor pack, pair).
    std::vector<std::pair<qint64, int>> UsedDonorPairs();

    // After a failed attempt to open a lost server connection again, the next attempt waits
    // this long; reads and changes in between fail at once. The window sets it, so a server
    // gone away costs its thread one time limit now and then, not one a query.
    void SetReconnectPause(int ms) { reconnectPauseMs_ = ms; }

    // Benches.
    // The bench's row, written over whole, stamped with the book's clock.
    Failure WriteBench(const Bench& bench);
    // Every bench's row by name, with its age by the book's clock.
    std::vector<Bench> Benches();

    // Many statements in one writing transaction, as a whole book copied in: `work` takes
    // its queries from NewQuery() and runs them with RunQuery(); its first failure rolls all
    // of it back.
    Failure WriteAll(const std::function<Failure()>& work);
    QSqlQuery NewQuery();
    bool RunQuery(QSqlQuery& query, Failure& failure);

    // The last failure of a read (a query that ran into a lock or a damaged page).
    const Failure& lastReadFailure() const { return readFailure_; }

    static constexpr int DefaultWaitMs = 5000;

  private:
    QSqlQuery Query();
    void Open();
    bool Connect(bool readOnly, QString& why);
    bool Setup(bool readOnly, Failure& failure);
    void Reconnect();
    QString Shown() const;
    void Migrate();
    Failure Fail(const QSqlQuery& query);
    Failure FailText(Failure::Cause cause, const QString& text) const;
    Failure RefuseReadOnly() const;
    bool Begin(Failure& failure);
    Failure Commit();
    void Rollback();
    template <typename Work>
    Failure Write(Work work);
    template <typename Work>
    Failure WriteOnce(Work& work);
    bool Run(QSqlQuery& query, Failure& failure);
    bool Read(QSqlQuery& query);
    Failure WritePairs(qint64 cycleId, const std::vector<PairRow>& pairs);
    Failure NoteSent(const QString& changeKey, bool& fresh);
    Failure TouchPacks(std::initializer_list<std::optional<qint64>> packs);
    std::optional<qint64> PackOf(const char* where, const QVariant& key);
    std::vector<Cycle> ReadCycles(QSqlQuery& query);

    QString path_;
    BookAddress address_;
    QString password_;
    QString connection_;
    int waitMs_;
    Engine engine_ = Engine::Sqlite;
    ServerProblem problem_ = ServerProblem::None;
    ErrorKind lastKind_ = ErrorKind::Other;
    bool lost_ = false;  // the server's connection broke: open it again before the next use
    QString lostWhy_;    // why opening it again failed
    int reconnectPauseMs_ = 0;
    QElapsedTimer lastReconnect_;
    State state_ = State::Failed;
    QString message_;
    int version_ = 0;
    Failure readFailure_;
};

// The book of the user on this computer: book.sqlite in the program's data folder.
QString DefaultBookPath();

// The search key of a text: folded case, so "Иванов" finds "ИВАНОВ" in any engine.
QString SearchKey(const QString& text);

QString KindText(Kind kind);  // 'discharge' or 'charge', as stored

}  // namespace book
