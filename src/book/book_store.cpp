/*
 * Keeps a battery book (packs, their charge and discharge cycles, per-pair figures, pair swaps and
 * bench status) in either a SQLite file or a PostgreSQL database, through one named Qt SQL
 * connection per Store. The constructor connects, reads the schema version and migrates, and
 * leaves state_ and message_ saying how it ended. Reads go through Read, which returns nothing and
 * records readFailure_ when the store cannot be used. Writes go through Write, which wraps a
 * lambda in one transaction and retries conflicts and busy answers within waitMs_. Fail turns
 * every engine error into a Failure with a Russian message, and records lastKind_ and the lost
 * connection that Write and Query act on.
 */
#include "book/book_store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUuid>
#include <QVariant>
#include <chrono>
#include <thread>

namespace book {
namespace {

QString Native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// An invalid time is bound as a NULL of text type, so columns such as started and ended stay NULL
// rather than holding an empty string.
QVariant Text(const QDateTime& time) {
    return time.isValid() ? QVariant(time.toString(Qt::ISODate))
                          : QVariant(QMetaType::fromType<QString>());
}

// Reads `count` decimal digits from `from` on; any non-digit gives -1, which makes the QDate or
// QTime built from it invalid and sends Time to its slower path.
int Digits(QStringView text, int from, int count) {
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        if (!text[i].isDigit())
            return -1;
        value = value * 10 + text[i].digitValue();
    }
    return value;
}

// The book's own times ("2026-12-15T06:44:19") read by position: a list of thousands of
// packs reads two a row. Any other ISO 8601 form still reads, more slowly.
QDateTime Time(const QVariant& value) {
    // NULL columns such as ended or log_modified read as an invalid QDateTime, which the rest of
    // the program takes for "no time".
    if (value.isNull())
        return {};
    const QString text = value.toString();
    // The fast path needs exactly 19 characters with '-' at 4 and 7, 'T' at 10 and ':' at 13 and
    // 16; a text with seconds' fractions or a zone fails the length test and goes to
    // QDateTime::fromString.
    if (text.size() == 19 && text[4] == '-' && text[7] == '-' && text[10] == 'T' &&
        text[13] == ':' && text[16] == ':') {
        QDate date(Digits(text, 0, 4), Digits(text, 5, 2), Digits(text, 8, 2));
        QTime time(Digits(text, 11, 2), Digits(text, 14, 2), Digits(text, 17, 2));
        if (date.isValid() && time.isValid())
            return QDateTime(date, time);
    }
    return QDateTime::fromString(text, Qt::ISODate);
}

// Each overload binds an empty optional as a NULL of its own type, so nullable number columns get
// NULL, never 0.
QVariant Value(const std::optional<double>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<double>());
}

QVariant Value(const std::optional<qint64>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<qint64>());
}

QVariant Value(const std::optional<int>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<int>());
}

// A text of the user: empty, never NULL, whatever QString held.
QVariant Str(const QString& text) {
    // Columns such as vin and note are NOT NULL, so a null QString must be bound as "" or the
    // insert would be refused.
    return QVariant(text.isNull() ? QString("") : text);
}

// Keeps NULL apart from 0 for nullable figures such as q_mah, capacity_mah and r_mohm.
std::optional<double> Figure(const QVariant& value) {
    return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
}

// Backslash is escaped first, so the backslashes added before '%' and '_' are not doubled; with
// FindPacks' ESCAPE '\\' the typed text matches literally. Example: "a_b%" becomes "%a\\_b\\%%".
// The text is case-folded like the search column, so matching ignores case; an empty text gives
// "%%", which matches every pack.
QString LikePattern(const QString& text) {
    QString key = SearchKey(text);
    key.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_");
    return "%" + key + "%";
}

// Label, VIN, customer and car go into one search column, so one LIKE covers all four. They are
// joined with newlines, so a match cannot run from the end of one field into the next unless the
// typed text holds that newline.
QString PackSearch(const Pack& pack) {
    return SearchKey(pack.label + "\n" + pack.vin + "\n" + pack.customer + "\n" + pack.car);
}

// The column order here is the order ReadPack reads by index; adding or moving a column means
// changing both.
const char* PackColumns =
    "p.id, p.label, p.vin, p.customer, p.car, p.note, p.donor, p.created, p.cycle_count,"
    " p.last_used";

Pack ReadPack(const QSqlQuery& q) {
    Pack p;
    p.id = q.value(0).toLongLong();
    p.label = q.value(1).toString();
    p.vin = q.value(2).toString();
    p.customer = q.value(3).toString();
    p.car = q.value(4).toString();
    p.note = q.value(5).toString();
    p.donor = q.value(6).toInt() != 0;
    p.created = Time(q.value(7));
    p.cycles = q.value(8).toInt();
    // A pack whose last_used is NULL is listed as last used when it was created.
    p.lastUsed = q.value(9).isNull() ? p.created : Time(q.value(9));
    return p;
}

// The last column counts the cycle's pairs judged 'replace'. The text ends with its FROM clause,
// so callers append only WHERE and ORDER BY. The LEFT JOIN keeps cycles with no pack; their label
// reads as empty.
const char* CycleColumns =
    "c.id, c.pack_id, p.label, c.log_path, c.kind, c.model, c.started, c.ended, c.q_mah,"
    " c.pairs, c.u_volts, c.share_percent, c.resistance_factor, c.log_size, c.log_modified,"
    " c.missing,"
    " (SELECT COUNT(*) FROM pair_figures f WHERE f.cycle_id = c.id AND f.verdict = 'replace')"
    " FROM cycles c LEFT JOIN packs p ON p.id = c.pack_id";

Cycle ReadCycle(const QSqlQuery& q) {
    Cycle c;
    c.id = q.value(0).toLongLong();
    if (!q.value(1).isNull())
        c.packId = q.value(1).toLongLong();
    c.packLabel = q.value(2).toString();
    c.logPath = q.value(3).toString();
    // Any kind other than "charge" reads as Discharge; the schema's CHECK allows only the two.
    c.kind = q.value(4).toString() == "charge" ? Kind::Charge : Kind::Discharge;
    c.model = q.value(5).toString();
    c.started = Time(q.value(6));
    c.ended = Time(q.value(7));
    c.qMah = Figure(q.value(8));
    c.pairs = q.value(9).toInt();
    c.residualVoltage = q.value(10).toDouble();
    c.capacityShare = q.value(11).toDouble();
    c.resistanceFactor = q.value(12).toDouble();
    if (!q.value(13).isNull())
        c.logSize = q.value(13).toLongLong();
    c.logModified = Time(q.value(14));
    c.missing = q.value(15).toInt() != 0;
    c.toReplace = q.value(16).toInt();
    return c;
}

}  // namespace

QString DefaultBookPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath("book.sqlite");
}

// Case folding (not just lowercasing) is the one key for label_key, the search column and search
// patterns, so "Pack" and "PACK" are the same label.
QString SearchKey(const QString& text) {
    return text.toCaseFolded();
}

QString KindText(Kind kind) {
    return kind == Kind::Charge ? "charge" : "discharge";
}

// The connection name takes a fresh UUID, so two Stores in one process never share or remove each
// other's Qt connection.
Store::Store(const QString& path, int waitMs, const QString& password)
    : path_(path),
      address_(ReadBookAddress(path)),
      password_(password),
      connection_("vandrel-book-" + QUuid::createUuid().toString()),
      waitMs_(waitMs),
      engine_(address_.engine) {
    // A server address that did not read leaves the store unopened with that address error as its
    // message; no connection is tried.
    if (!address_.error.isEmpty()) {
        message_ = address_.error;
        return;
    }
    if (engine_ == Engine::Postgres) {
        // From here on messages name the server by the URI without its query.
        path_ = address_.Shown();
    } else {
        QFileInfo info(path);
        if (info.exists() && !info.isFile()) {
            message_ = "Книга " + Native(path) + " — не файл: программа работает без книги";
            return;
        }
        // The book's folder is created for a file that does not exist yet, so SQLite can create
        // the file in it.
        if (!info.exists() && !QDir().mkpath(info.absolutePath())) {
            message_ = "Не могу создать папку книги: " + Native(info.absolutePath());
            return;
        }
    }
    // SQLite answers "busy" at once, without its wait, while another program takes a new
    // file to WAL or sets its schema up: the opening is tried again within the same wait.
    QElapsedTimer clock;
    clock.start();
    for (int attempt = 1;; ++attempt) {
        Open();
        // Only the Locked state is tried again. Other outcomes, and Locked after waitMs_ has run
        // out, end the constructor with the state Open left.
        if (state_ != State::Locked || clock.elapsed() >= waitMs_)
            return;
        // The connection is closed so the next Open connects afresh rather than reusing the one
        // that met the lock.
        QSqlDatabase::database(connection_, false).close();
        // The pause is random in [1, 10·min(attempt, 10)) ms: 1–9 ms on the first retry, growing
        // to 1–99 ms from the tenth on, so two programs waiting on each other fall out of step.
        const int pause = QRandomGenerator::global()->bounded(1, 10 * std::min(attempt, 10));
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }
}

// Connects, reads the version and brings the book up to date; sets the state it ends in.
void Store::Open() {
    // The state starts as Failed, so any early return below leaves the store marked unusable with
    // message_ saying why.
    state_ = State::Failed;
    message_.clear();
    if (!Connect(false, message_))
        return;
    // The version is read before anything is written: a file that is not a database, or a
    // damaged one, fails here and is left as it is.
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!ReadVersion(q, engine_, version_)) {
        Failure f = Fail(q);
        // Only Locked and Damaged keep their own state here; any other read failure is plain
        // Failed.
        state_ = f.cause == Failure::Cause::Locked    ? State::Locked
                 : f.cause == Failure::Cause::Damaged ? State::Damaged
                                                      : State::Failed;
        message_ = f.message;
        return;
    }
    // finish() releases the version query's result before the connection is closed or used for
    // setup.
    q.finish();
    const bool newer = version_ > CurrentVersion();
    if (newer) {
        // A newer program's book: read what can be read, never take it down a version.
        QSqlDatabase::database(connection_, false).close();
        if (!Connect(true, message_))
            return;
    }
    Failure f;
    // Session setup runs on both paths; the read-only flag is passed on to SessionSetup for the
    // reopened connection.
    if (!Setup(newer, f)) {
        state_ = f.cause == Failure::Cause::Locked ? State::Locked : State::Failed;
        message_ = f.message;
        return;
    }
    if (newer) {
        state_ = State::ReadOnly;
        message_ = QString(
                       "Книга %1 записана более новой версией программы (версия %2, эта "
                       "программа знает версии до %3): она открыта только для чтения")
                       .arg(Shown())
                       .arg(version_)
                       .arg(CurrentVersion());
        return;
    }
    // Migrate sets the final state, Open or the failure it met.
    Migrate();
}

Store::~Store() {
    {
        // The inner scope drops this QSqlDatabase handle before removeDatabase, which Qt expects
        // to be the last user of the connection.
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

QString Store::Shown() const {
    return engine_ == Engine::Sqlite ? Native(path_) : path_;
}

bool Store::Connect(bool readOnly, QString& why) {
    // On a reconnect the existing named connection is reused and only reopened; addDatabase is
    // called only the first time. An invalid handle means Qt has no driver of that name.
    QSqlDatabase db = QSqlDatabase::contains(connection_)
                          ? QSqlDatabase::database(connection_, false)
                          : QSqlDatabase::addDatabase(DriverName(engine_), connection_);
    if (!db.isValid()) {
        why = engine_ == Engine::Sqlite
                  ? "Нет драйвера SQLite для Qt (в Debian: пакет libqt6sql6-sqlite): программа "
                    "работает без книги"
                  : "Нет драйвера PostgreSQL для Qt (в Debian: пакет libqt6sql6-psql): "
                    "программа работает без книги";
        return false;
    }
    if (engine_ == Engine::Sqlite) {
        db.setDatabaseName(path_);
        // SQLite waits up to waitMs_ on a locked file before answering busy, the same limit the
        // retry loops use.
        QString options = "QSQLITE_BUSY_TIMEOUT=" + QString::number(waitMs_);
        if (readOnly)
            options += ";QSQLITE_OPEN_READONLY";
        db.setConnectOptions(options);
    } else {
        db.setHostName(address_.host);
        db.setPort(address_.port);
        db.setDatabaseName(address_.database);
        db.setUserName(address_.user);
        // The password comes only from the constructor's argument; the URI never carries one.
        db.setPassword(password_);
        db.setConnectOptions(ConnectOptions(address_));
    }
    if (db.open()) {
        // A successful open clears the server problem left by an earlier failure.
        problem_ = ServerProblem::None;
        return true;
    }
    if (engine_ == Engine::Sqlite) {
        why = "Не могу открыть книгу " + Native(path_) + ": " + db.lastError().text();
    } else {
        // libpq's own text is classified, so the message names the server and the kind of failure.
        ServerFailure failure = ClassifyConnectionFailure(db.lastError().databaseText(), address_);
        problem_ = failure.problem;
        why = failure.message;
    }
    return false;
}

bool Store::Setup(bool readOnly, Failure& failure) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // Statements run in SessionSetup's order and stop at the first failure, whose Failure is
    // returned.
    for (const QString& statement : SessionSetup(engine_, readOnly, waitMs_)) {
        if (!q.exec(statement)) {
            failure = Fail(q);
            return false;
        }
    }
    return true;
}

// Only a server's connection breaks while the store holds it; a file's never does.
void Store::Reconnect() {
    // While reconnectPauseMs_ has not passed since the last try, Query uses the broken connection
    // as it is and the statement fails again as Unreachable, instead of reconnecting on every
    // call.
    if (reconnectPauseMs_ > 0 && lastReconnect_.isValid() &&
        !lastReconnect_.hasExpired(reconnectPauseMs_))
        return;
    lastReconnect_.start();
    QSqlDatabase::database(connection_, false).close();
    Failure failure;
    // The connection keeps the mode it had: read-only when the book is ReadOnly. A failed Connect
    // leaves its reason in lostWhy_, which Fail then shows for later failures.
    if (Connect(state_ == State::ReadOnly, lostWhy_) && Setup(state_ == State::ReadOnly, failure)) {
        lost_ = false;
        lostWhy_.clear();
        // The timer is invalidated on success, so the next loss reconnects at once rather than
        // after a pause.
        lastReconnect_.invalidate();
    }
}

void Store::Migrate() {
    if (version_ == CurrentVersion()) {
        state_ = State::Open;
        return;
    }
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    bool ok = true;
    // Each statement runs only while all before it succeeded, so q keeps the first failure's error
    // for Fail.
    for (const QString& statement : BeginMigrating(engine_))
        ok = ok && q.exec(statement);
    if (!ok) {
        Failure f = Fail(q);
        Rollback();
        state_ = f.cause == Failure::Cause::Locked ? State::Locked : State::Failed;
        message_ = f.message;
        return;
    }
    // Another program may have brought the book up to date while this one waited.
    int from = 0;
    // The version is read again inside the migrating transaction. Only steps above it run: a book
    // at version 1 gets steps 2 and 3, one already at the current version gets none. If this read
    // fails, ok is false, no step runs and the read's error is reported.
    ok = ReadVersion(q, engine_, from);
    for (const Migration& step : Migrations(engine_)) {
        if (!ok || step.version <= from)
            continue;
        // Each step's statements are followed by writing its version, so the version always names
        // the last step applied inside this transaction.
        for (const QString& statement : step.statements + WriteVersion(engine_, step.version))
            ok = ok && q.exec(statement);
    }
    Failure f;
    if (!ok) {
        f = Fail(q);
        Rollback();
    } else {
        f = Commit();
    }
    // An empty Failure means the commit went through; anything else leaves the book at its old
    // version, since the transaction was rolled back.
    if (f) {
        state_ = f.cause == Failure::Cause::Locked ? State::Locked : State::Failed;
        message_ = f.message;
        return;
    }
    version_ = CurrentVersion();
    state_ = State::Open;
}

Failure Store::FailText(Failure::Cause cause, const QString& text) const {
    return {cause, text};
}

Failure Store::Fail(const QSqlQuery& query) {
    QSqlError error = query.lastError();
    // The engine's own text is preferred, since Qt's text may only say that the statement failed.
    QString why = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    // lastKind_ is what Write looks at to decide on a retry and what Store users can read after
    // any failure.
    lastKind_ = KindOfError(engine_, error.nativeErrorCode(), why);
    switch (lastKind_) {
        case ErrorKind::Busy:
            return FailText(Failure::Cause::Locked,
                            QString("Книга %1 занята другой программой (ждал %2 с): изменение не "
                                    "записано, попробуйте ещё раз")
                                .arg(Shown())
                                .arg(waitMs_ / 1000.0));
        case ErrorKind::Conflict:
            return FailText(Failure::Cause::Locked,
                            "Книгу " + Shown() +
                                " в это же время меняли другие программы: изменение не "
                                "записано, попробуйте ещё раз");
        case ErrorKind::Full:
            return FailText(Failure::Cause::DiskFull,
                            "Нет места на диске для книги " + Shown() +
                                ": изменение отменено, книга осталась как была");
        case ErrorKind::Damaged:
            // A damaged book is marked here, so later reads and writes are refused through
            // RefuseReadOnly rather than run.
            state_ = State::Damaged;
            if (engine_ == Engine::Postgres)
                return FailText(Failure::Cause::Damaged, "База книги " + Shown() +
                                                             " на сервере повреждена (" + why +
                                                             "): программа работает без книги");
            return FailText(Failure::Cause::Damaged,
                            "Файл книги " + Shown() + " повреждён или это не база данных (" + why +
                                "): программа работает без книги и файл не трогает");
        case ErrorKind::ReadOnly:
            return FailText(
                Failure::Cause::ReadOnly,
                "Книга " + Shown() + " доступна только для чтения: изменение не записано");
        case ErrorKind::Unique:
        case ErrorKind::Constraint:
            return FailText(
                lastKind_ == ErrorKind::Unique ? Failure::Cause::Duplicate : Failure::Cause::Other,
                "Книга " + Shown() + " не приняла изменение: " + why);
        case ErrorKind::Unreachable:
            // lost_ makes the next Query try to reconnect before it builds its statement.
            lost_ = true;
            return FailText(
                Failure::Cause::Unreachable,
                (lostWhy_.isEmpty() ? ClassifyConnectionFailure(why, address_).message : lostWhy_) +
                    ": изменение не записано");
        case ErrorKind::Other:
            break;
    }
    return FailText(Failure::Cause::Other, "Ошибка книги " + Shown() + ": " + why);
}

// For a ReadOnly book the open message is kept, with "change not written" added; any other
// unusable state returns its own message, or "book not open" when there is none.
Failure Store::RefuseReadOnly() const {
    if (state_ == State::ReadOnly)
        return {Failure::Cause::ReadOnly, message_ + "; изменение не записано"};
    return {state_ == State::Damaged ? Failure::Cause::Damaged : Failure::Cause::Other,
            message_.isEmpty() ? "Книга не открыта" : message_};
}

bool Store::Begin(Failure& failure) {
    QSqlQuery q = Query();
    if (q.exec(BeginWriting(engine_)))
        return true;
    failure = Fail(q);
    return false;
}

// A failed COMMIT is rolled back, so the connection is not left inside a failed transaction for
// the next Write.
Failure Store::Commit() {
    QSqlQuery q = Query();
    if (q.exec("COMMIT"))
        return {};
    Failure f = Fail(q);
    Rollback();
    return f;
}

// Its result is not checked: a rollback with no transaction open, or on a broken connection, has
// nothing to undo.
void Store::Rollback() {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.exec("ROLLBACK");
}

// A statement the server could not prepare (a lock it waited on, a connection gone) fails
// with the preparation's own error, not the empty statement's after it.
bool Store::Run(QSqlQuery& query, Failure& failure) {
    // A successful exec clears lastError, so the same prepared query can be bound and run again in
    // a loop, as TouchPacks and WritePairs do.
    if (!query.lastError().isValid() && query.exec())
        return true;
    failure = Fail(query);
    return false;
}

bool Store::Read(QSqlQuery& query) {
    // readFailure_ is cleared first, so after any read it describes only that read; an empty
    // result with no readFailure_ means no rows matched.
    readFailure_ = {};
    if (!usable()) {
        readFailure_ = RefuseReadOnly();
        return false;
    }
    if (!query.lastError().isValid() && query.exec())
        return true;
    readFailure_ = Fail(query);
    return false;
}

template <typename Work>
Failure Store::WriteOnce(Work& work) {
    // lastKind_ is reset, so a failure the work makes up itself (NotFound, a refused label) is
    // never taken by Write for a conflict and retried.
    lastKind_ = ErrorKind::Other;
    Failure failure;
    if (!Begin(failure))
        return failure;
    failure = work();
    // Any failure of the work, its own or an engine's, rolls the whole transaction back; nothing
    // it wrote is kept.
    if (failure) {
        Rollback();
        return failure;
    }
    return Commit();
}

// Runs `work` in one writing transaction, rolled back when it fails. One that the server
// refused because another program's met it (or a lock refused at once) is run again, after a pause
// of a few milliseconds that differs each time so the two part, for as long as a lock is waited
// for.
template <typename Work>
Failure Store::Write(Work work) {
    // Write refuses a ReadOnly, Damaged or unopened book before any transaction is begun.
    if (!writable())
        return RefuseReadOnly();
    QElapsedTimer clock;
    clock.start();
    for (int attempt = 1;; ++attempt) {
        Failure failure = WriteOnce(work);
        // SQLite answers "busy" at once, without its wait, in a few moments of another
        // connection's own (taking the file to WAL, recovering it): tried again like a
        // conflict, within the same wait.
        const bool again = lastKind_ == ErrorKind::Conflict || lastKind_ == ErrorKind::Busy;
        // A failure is returned as it is unless it was a conflict or busy answer and waitMs_ has
        // not run out; work must be safe to run again from the start, as each retry calls it
        // afresh in a new transaction.
        if (!failure || !again || clock.elapsed() >= waitMs_)
            return failure;
        const int pause = QRandomGenerator::global()->bounded(1, 10 * std::min(attempt, 10));
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }
}

// Lets code outside this file run its own statements in one retried transaction, using NewQuery
// and RunQuery inside the work.
Failure Store::WriteAll(const std::function<Failure()>& work) {
    return Write(work);
}

QSqlQuery Store::NewQuery() {
    return Query();
}

bool Store::RunQuery(QSqlQuery& query, Failure& failure) {
    return Run(query, failure);
}

QSqlQuery Store::Query() {
    // A connection known to be broken is reopened before the statement is built, within
    // Reconnect's pause.
    if (lost_)
        Reconnect();
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // Forward-only results are read row by row once, which is how every reader here walks them.
    q.setForwardOnly(true);
    return q;
}

// Inside a writing transaction: the cycle count and latest start kept on each pack's row.
Failure Store::TouchPacks(std::initializer_list<std::optional<qint64>> packs) {
    // Recomputes cycle_count and last_used from the cycles table, with last_used falling back to
    // created for a pack with no started cycle. An empty id is skipped, so moving a cycle from
    // pack 3 to no pack recomputes pack 3 only; moving it from 3 to 5 recomputes both.
    QSqlQuery q = Query();
    q.prepare(
        "UPDATE packs SET"
        " cycle_count = (SELECT COUNT(*) FROM cycles c WHERE c.pack_id = packs.id),"
        " last_used = COALESCE((SELECT MAX(c.started) FROM cycles c"
        " WHERE c.pack_id = packs.id), created) WHERE id = ?");
    Failure f;
    for (const std::optional<qint64>& id : packs) {
        if (!id)
            continue;
        q.addBindValue(*id);
        if (!Run(q, f))
            return f;
    }
    return f;
}

// Inside a writing transaction: the pack a cycle is under now.
std::optional<qint64> Store::PackOf(const char* where, const QVariant& key) {
    QSqlQuery q = Query();
    // `where` is always a column name from this file; the key itself is bound.
    q.prepare(QString("SELECT pack_id FROM cycles WHERE ") + where + " = ?");
    q.addBindValue(key);
    // A failed query, a missing cycle and a cycle with no pack all give no pack.
    if (!q.exec() || !q.next() || q.value(0).isNull())
        return std::nullopt;
    return q.value(0).toLongLong();
}

Failure Store::AddPack(Pack& pack) {
    // The label is trimmed in the caller's Pack too, and an empty one is refused before any
    // transaction.
    pack.label = pack.label.trimmed();
    if (pack.label.isEmpty())
        return {Failure::Cause::Other, "У пакета должно быть имя"};
    if (!pack.created.isValid())
        pack.created = QDateTime::currentDateTime();
    return Write([&]() -> Failure {
        QSqlQuery q = Query();
        q.prepare(
            "INSERT INTO packs (label, label_key, vin, customer, car, note, donor, created,"
            " search, last_used) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
        for (const QVariant& v :
             {Str(pack.label), Str(SearchKey(pack.label)), Str(pack.vin), Str(pack.customer),
              Str(pack.car), Str(pack.note), QVariant(pack.donor ? 1 : 0), Text(pack.created),
              Str(PackSearch(pack)), Text(pack.created)})
            q.addBindValue(v);
        Failure f;
        if (!Run(q, f)) {
            // A duplicate here is label_key's UNIQUE: another pack has the same label up to case.
            if (f.cause == Failure::Cause::Duplicate)
                f.message = "Пакет «" + pack.label + "» уже есть в книге";
            return f;
        }
        // RETURNING id gives one row; its value becomes the caller's pack.id.
        q.next();
        pack.id = q.value(0).toLongLong();
        return {};
    });
}

Failure Store::UpdatePack(const Pack& pack) {
    QString label = pack.label.trimmed();
    if (label.isEmpty())
        return {Failure::Cause::Other, "У пакета должно быть имя"};
    // A copy with the trimmed label, so the search column is built from the label that is stored.
    Pack stored = pack;
    stored.label = label;
    return Write([&]() -> Failure {
        QSqlQuery q = Query();
        q.prepare(
            "UPDATE packs SET label = ?, label_key = ?, vin = ?, customer = ?, car = ?,"
            " note = ?, donor = ?, search = ? WHERE id = ?");
        for (const QVariant& v :
             {Str(label), Str(SearchKey(label)), Str(pack.vin), Str(pack.customer), Str(pack.car),
              Str(pack.note), QVariant(pack.donor ? 1 : 0), Str(PackSearch(stored)),
              QVariant(pack.id)})
            q.addBindValue(v);
        Failure f;
        if (!Run(q, f)) {
            if (f.cause == Failure::Cause::Duplicate)
                f.message = "Пакет «" + label + "» уже есть в книге";
            return f;
        }
        // No row changed means the pack was deleted meanwhile, and the transaction is rolled back
        // as failed.
        if (q.numRowsAffected() == 0)
            return {Failure::Cause::NotFound, "Пакета «" + label + "» больше нет в книге"};
        return {};
    });
}

Failure Store::DeletePack(qint64 id) {
    // Deleting an id that is not in the book succeeds without a change; what happens to the pack's
    // cycles and swaps follows the schema's ON DELETE rules.
    return Write([&]() -> Failure {
        QSqlQuery q = Query();
        q.prepare("DELETE FROM packs WHERE id = ?");
        q.addBindValue(id);
        Failure f;
        Run(q, f);
        return f;
    });
}

std::vector<Pack> Store::FindPacks(const QString& text, int limit) {
    QSqlQuery q = Query();
    // Only the program's own pieces of SQL are joined here; the text is bound.
    QString sql = QString("SELECT ") + PackColumns +
                  " FROM packs p WHERE p.search LIKE ? ESCAPE '\\'"
                  " ORDER BY p.last_used DESC, p.id DESC";
    // A negative limit lists every match; the number is formatted from an int, never from text.
    if (limit >= 0)
        sql += " LIMIT " + QString::number(limit);
    q.prepare(sql);
    q.addBindValue(LikePattern(text));
    std::vector<Pack> packs;
    if (!Read(q))
        return packs;
    while (q.next())
        packs.push_back(ReadPack(q));
    return packs;
}

std::optional<Pack> Store::PackById(qint64 id) {
    QSqlQuery q = Query();
    q.prepare(QString("SELECT ") + PackColumns + " FROM packs p WHERE p.id = ?");
    q.addBindValue(id);
    if (!Read(q) || !q.next())
        return std::nullopt;
    return ReadPack(q);
}

std::optional<Pack> Store::PackByLabel(const QString& label) {
    QSqlQuery q = Query();
    // Found through label_key, so the lookup ignores case and the spaces trimmed around the label.
    q.prepare(QString("SELECT ") + PackColumns + " FROM packs p WHERE p.label_key = ?");
    q.addBindValue(SearchKey(label.trimmed()));
    if (!Read(q) || !q.next())
        return std::nullopt;
    return ReadPack(q);
}

// Inside a writing transaction: notes a bench's change as sent; `fresh` is false when it
// was already, and nothing else is to be written.
Failure Store::NoteSent(const QString& changeKey, bool& fresh) {
    // Without a change key nothing is noted and the change is always written.
    fresh = true;
    if (changeKey.isEmpty())
        return {};
    QSqlQuery q = Query();
    q.prepare(
        "INSERT INTO sent_changes (change_key, bench, sent) VALUES (?, ?, ?)"
        " ON CONFLICT (change_key) DO NOTHING");
    for (const QVariant& v : {QVariant(changeKey), QVariant(QSysInfo::machineHostName()),
                              Text(QDateTime::currentDateTime())})
        q.addBindValue(v);
    Failure f;
    if (!Run(q, f))
        return f;
    // No row inserted means this key was sent before; the caller then writes nothing more, so a
    // change sent twice is recorded once.
    fresh = q.numRowsAffected() > 0;
    return {};
}

Failure Store::StartCycle(Cycle& cycle, const QString& changeKey) {
    return Write([&]() -> Failure {
        bool fresh = true;
        // For a change already sent f is empty, so the call succeeds with cycle.id left as it was.
        if (Failure f = NoteSent(changeKey, fresh); f || !fresh)
            return f;
        QSqlQuery q = Query();
        q.prepare(
            "INSERT INTO cycles (pack_id, log_path, kind, model, started, pairs, u_volts,"
            " share_percent, resistance_factor) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"
            " RETURNING id");
        for (const QVariant& v :
             {Value(cycle.packId), Str(cycle.logPath), QVariant(KindText(cycle.kind)),
              Str(cycle.model), Text(cycle.started), QVariant(cycle.pairs),
              QVariant(cycle.residualVoltage), QVariant(cycle.capacityShare),
              QVariant(cycle.resistanceFactor)})
            q.addBindValue(v);
        Failure f;
        if (!Run(q, f))
            return f;
        q.next();
        cycle.id = q.value(0).toLongLong();
        // The RETURNING result is released before the next statement runs on the same connection.
        q.finish();
        // The new cycle's pack gets its count and last use recomputed in the same transaction.
        return TouchPacks({cycle.packId});
    });
}

Failure Store::WritePairs(qint64 cycleId, const std::vector<PairRow>& pairs) {
    // The cycle's pair rows are replaced as a whole: old rows go first, so an empty `pairs` leaves
    // the cycle with none.
    QSqlQuery q = Query();
    Failure f;
    q.prepare("DELETE FROM pair_figures WHERE cycle_id = ?");
    q.addBindValue(cycleId);
    if (!Run(q, f))
        return f;
    q.prepare(
        "INSERT INTO pair_figures (cycle_id, pair, capacity_mah, reached_u, share_percent,"
        " r_mohm, u_start, u_min, u_end, verdict) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const PairRow& p : pairs) {
        for (const QVariant& v :
             {QVariant(cycleId), QVariant(p.pair), Value(p.capacity),
              QVariant(p.reachedVoltage ? 1 : 0), Value(p.sharePercent), Value(p.resistance),
              QVariant(p.startVoltage), QVariant(p.lowestVoltage), QVariant(p.endVoltage),
              QVariant(p.replace ? "replace" : "ok")})
            q.addBindValue(v);
        // The first failing pair stops the loop; the caller's transaction then drops every pair
        // row written before it.
        if (!Run(q, f))
            return f;
    }
    return {};
}

// Neither pack_id nor started changes here, so the pack's count and last use need no update.
Failure Store::EndCycle(const Cycle& cycle, const std::vector<PairRow>& pairs) {
    return Write([&]() -> Failure {
        QSqlQuery q = Query();
        q.prepare(
            "UPDATE cycles SET ended = ?, q_mah = ?, pairs = ?, u_volts = ?,"
            " share_percent = ?, resistance_factor = ?, log_size = ?, log_modified = ?,"
            " missing = 0 WHERE id = ?");
        for (const QVariant& v : {Text(cycle.ended), Value(cycle.qMah), QVariant(cycle.pairs),
                                  QVariant(cycle.residualVoltage), QVariant(cycle.capacityShare),
                                  QVariant(cycle.resistanceFactor), Value(cycle.logSize),
                                  Text(cycle.logModified), QVariant(cycle.id)})
            q.addBindValue(v);
        Failure f;
        if (!Run(q, f))
            return f;
        if (q.numRowsAffected() == 0)
            return {Failure::Cause::NotFound, "Цикла " + Native(cycle.logPath) + " нет в книге"};
        return WritePairs(cycle.id, pairs);
    });
}

Failure Store::RecordCycle(Cycle& cycle, const std::vector<PairRow>& pairs,
                           const QString& changeKey) {
    return Write([&]() -> Failure {
        bool fresh = true;
        if (Failure f = NoteSent(changeKey, fresh); f || !fresh)
            return f;
        // The pack the log's cycle is under before this write, so a pack it leaves is recomputed
        // too.
        const std::optional<qint64> before = PackOf("log_path", Str(cycle.logPath));
        QSqlQuery q = Query();
        // One statement, so two programs recording the same log make one row.
        q.prepare(
            "INSERT INTO cycles (pack_id, log_path, kind, model, started, ended, q_mah,"
            " pairs, u_volts, share_percent, resistance_factor, log_size, log_modified,"
            " missing) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"
            " ON CONFLICT (log_path) DO UPDATE SET"
            " pack_id = COALESCE(excluded.pack_id, cycles.pack_id), kind = excluded.kind,"
            " model = excluded.model, started = excluded.started, ended = excluded.ended,"
            " q_mah = excluded.q_mah, pairs = excluded.pairs, u_volts = excluded.u_volts,"
            " share_percent = excluded.share_percent,"
            " resistance_factor = excluded.resistance_factor,"
            " log_size = excluded.log_size, log_modified = excluded.log_modified,"
            " missing = 0 RETURNING id");
        for (const QVariant& v :
             {Value(cycle.packId), Str(cycle.logPath), QVariant(KindText(cycle.kind)),
              Str(cycle.model), Text(cycle.started), Text(cycle.ended), Value(cycle.qMah),
              QVariant(cycle.pairs), QVariant(cycle.residualVoltage), QVariant(cycle.capacityShare),
              QVariant(cycle.resistanceFactor), Value(cycle.logSize), Text(cycle.logModified)})
            q.addBindValue(v);
        Failure f;
        if (!Run(q, f))
            return f;
        q.next();
        cycle.id = q.value(0).toLongLong();
        q.finish();
        // Both the old pack and the new one are recomputed; empty ids are skipped.
        if (Failure touched = TouchPacks({before, cycle.packId}))
            return touched;
        return WritePairs(cycle.id, pairs);
    });
}

// An empty packId takes the cycle out of any pack; both the pack it leaves and the one it joins
// are recomputed.
Failure Store::AssignCycle(qint64 cycleId, std::optional<qint64> packId) {
    return Write([&]() -> Failure {
        const std::optional<qint64> before = PackOf("id", QVariant(cycleId));
        QSqlQuery q = Query();
        q.prepare("UPDATE cycles SET pack_id = ? WHERE id = ?");
        q.addBindValue(Value(packId));
        q.addBindValue(cycleId);
        Failure f;
        if (!Run(q, f))
            return f;
        if (q.numRowsAffected() == 0)
            return {Failure::Cause::NotFound, "Этого цикла больше нет в книге"};
        return TouchPacks({before, packId});
    });
}

// An unusable store or a failed query gives an empty list, with readFailure_ saying why.
std::vector<Cycle> Store::ReadCycles(QSqlQuery& q) {
    std::vector<Cycle> cycles;
    if (!Read(q))
        return cycles;
    while (q.next())
        cycles.push_back(ReadCycle(q));
    return cycles;
}

std::optional<Cycle> Store::CycleById(qint64 id) {
    QSqlQuery q = Query();
    q.prepare(QString("SELECT ") + CycleColumns + " WHERE c.id = ?");
    q.addBindValue(id);
    std::vector<Cycle> cycles = ReadCycles(q);
    return cycles.empty() ? std::nullopt : std::optional<Cycle>(cycles.front());
}

std::optional<Cycle> Store::CycleByPath(const QString& logPath) {
    QSqlQuery q = Query();
    q.prepare(QString("SELECT ") + CycleColumns + " WHERE c.log_path = ?");
    q.addBindValue(logPath);
    std::vector<Cycle> cycles = ReadCycles(q);
    return cycles.empty() ? std::nullopt : std::optional<Cycle>(cycles.front());
}

// With no pack given, lists the cycles under no pack, not all cycles. Rows with no start sort
// first in SQLite and last on PostgreSQL.
std::vector<Cycle> Store::Cycles(std::optional<qint64> packId) {
    QSqlQuery q = Query();
    if (packId) {
        q.prepare(QString("SELECT ") + CycleColumns +
                  " WHERE c.pack_id = ? ORDER BY c.started, c.id");
        q.addBindValue(*packId);
    } else {
        q.prepare(QString("SELECT ") + CycleColumns +
                  " WHERE c.pack_id IS NULL ORDER BY c.started, c.id");
    }
    return ReadCycles(q);
}

std::vector<PairRow> Store::PairFigures(qint64 cycleId) {
    QSqlQuery q = Query();
    q.prepare(
        "SELECT pair, capacity_mah, reached_u, share_percent, r_mohm, u_start, u_min,"
        " u_end, verdict FROM pair_figures WHERE cycle_id = ? ORDER BY pair");
    q.addBindValue(cycleId);
    std::vector<PairRow> pairs;
    if (!Read(q))
        return pairs;
    while (q.next()) {
        PairRow p;
        p.pair = q.value(0).toInt();
        p.capacity = Figure(q.value(1));
        p.reachedVoltage = q.value(2).toInt() != 0;
        p.sharePercent = Figure(q.value(3));
        p.resistance = Figure(q.value(4));
        p.startVoltage = q.value(5).toDouble();
        p.lowestVoltage = q.value(6).toDouble();
        p.endVoltage = q.value(7).toDouble();
        p.replace = q.value(8).toString() == "replace";
        pairs.push_back(p);
    }
    return pairs;
}

int Store::CheckLogs(std::optional<qint64> packId) {
    // With a pack, only its cycles are checked; without one, every cycle in the book, as
    // CycleColumns with no WHERE.
    std::vector<Cycle> cycles = packId ? Cycles(packId) : std::vector<Cycle>();
    if (!packId) {
        QSqlQuery q = Query();
        q.prepare(QString("SELECT ") + CycleColumns);
        cycles = ReadCycles(q);
    }
    std::vector<std::pair<qint64, bool>> changed;
    int missing = 0;
    for (const Cycle& c : cycles) {
        bool gone = !QFileInfo::exists(c.logPath);
        missing += gone ? 1 : 0;
        // Only cycles whose flag differs from the disk are written, so an unchanged book takes no
        // write transaction.
        if (gone != c.missing)
            changed.emplace_back(c.id, gone);
    }
    // The count is returned whether or not the flags could be written.
    if (!changed.empty() && writable()) {
        Write([&]() -> Failure {
            QSqlQuery q = Query();
            q.prepare("UPDATE cycles SET missing = ? WHERE id = ?");
            Failure f;
            for (const auto& [id, gone] : changed) {
                q.addBindValue(gone ? 1 : 0);
                q.addBindValue(id);
                if (!Run(q, f))
                    return f;
            }
            return f;
        });
    }
    return missing;
}

Failure Store::AddSwap(Swap& swap) {
    // A swap with no date gets today's, stored as ISO text so dates sort by time.
    if (!swap.date.isValid())
        swap.date = QDate::currentDate();
    return Write([&]() -> Failure {
        QSqlQuery q = Query();
        q.prepare(
            "INSERT INTO swaps (pack_id, pair, donor_cycle_id, donor_pack_id, donor_label,"
            " donor_pair, date, note) VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING id");
        for (const QVariant& v :
             {QVariant(swap.packId), QVariant(swap.pair), QVariant(swap.donorCycleId),
              Value(swap.donorPackId), Str(swap.donorLabel), QVariant(swap.donorPair),
              QVariant(swap.date.toString(Qt::ISODate)), Str(swap.note)})
            q.addBindValue(v);
        Failure f;
        if (!Run(q, f)) {
            // A duplicate is the UNIQUE (donor_pack_id, donor_pair): that donor pair was already
            // given away. Swaps whose donor pack is gone hold NULL there and never collide.
            if (f.cause == Failure::Cause::Duplicate) {
                f.message = QString("Пара %1 пакета «%2» уже отдана в другой пакет")
                                .arg(swap.donorPair)
                                .arg(swap.donorLabel);
            }
            return f;
        }
        q.next();
        swap.id = q.value(0).toLongLong();
        return {};
    });
}

std::vector<Swap> Store::Swaps(qint64 packId) {
    QSqlQuery q = Query();
    q.prepare(
        "SELECT id, pack_id, pair, donor_cycle_id, donor_pack_id, donor_label, donor_pair,"
        " date, note FROM swaps WHERE pack_id = ? ORDER BY date, id");
    q.addBindValue(packId);
    std::vector<Swap> swaps;
    if (!Read(q))
        return swaps;
    while (q.next()) {
        Swap s;
        s.id = q.value(0).toLongLong();
        s.packId = q.value(1).toLongLong();
        s.pair = q.value(2).toInt();
        s.donorCycleId = q.value(3).toLongLong();
        if (!q.value(4).isNull())
            s.donorPackId = q.value(4).toLongLong();
        s.donorLabel = q.value(5).toString();
        s.donorPair = q.value(6).toInt();
        s.date = QDate::fromString(q.value(7).toString(), Qt::ISODate);
        s.note = q.value(8).toString();
        swaps.push_back(s);
    }
    return swaps;
}

std::vector<std::pair<qint64, int>> Store::UsedDonorPairs() {
    QSqlQuery q = Query();
    // Rows whose donor pack was deleted are left out.
    q.prepare("SELECT donor_pack_id, donor_pair FROM swaps WHERE donor_pack_id IS NOT NULL");
    std::vector<std::pair<qint64, int>> used;
    if (!Read(q))
        return used;
    while (q.next())
        used.emplace_back(q.value(0).toLongLong(), q.value(1).toInt());
    return used;
}

std::optional<Cycle> Store::LastDischarge(qint64 packId) {
    QSqlQuery q = Query();
    // Only finished discharges count: the one started last wins, the higher id breaking a tie.
    q.prepare(QString("SELECT ") + CycleColumns +
              " WHERE c.pack_id = ? AND c.kind = 'discharge' AND c.ended IS NOT NULL"
              " ORDER BY c.started DESC, c.id DESC LIMIT 1");
    q.addBindValue(packId);
    std::vector<Cycle> cycles = ReadCycles(q);
    return cycles.empty() ? std::nullopt : std::optional<Cycle>(cycles.front());
}

std::vector<Pack> Store::DonorPacks() {
    QSqlQuery q = Query();
    q.prepare(QString("SELECT ") + PackColumns +
              " FROM packs p WHERE p.donor = 1 ORDER BY p.label");
    std::vector<Pack> packs;
    if (!Read(q))
        return packs;
    while (q.next())
        packs.push_back(ReadPack(q));
    return packs;
}

Failure Store::WriteBench(const Bench& bench) {
    return Write([&]() -> Failure {
        QSqlQuery q = Query();
        // One statement, so two programs of the same name make one row; the time is the
        // book's, never the bench's.
        q.prepare(
            "INSERT INTO benches (name, port, model, state, q_mah, seconds_under_current,"
            " weakest_pair, weakest_volts, pack_label, last_event, updated)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, " +
            NowSeconds(engine_) +
            ") ON CONFLICT (name) DO UPDATE SET port = excluded.port,"
            " model = excluded.model, state = excluded.state, q_mah = excluded.q_mah,"
            " seconds_under_current = excluded.seconds_under_current,"
            " weakest_pair = excluded.weakest_pair, weakest_volts = excluded.weakest_volts,"
            " pack_label = excluded.pack_label, last_event = excluded.last_event,"
            " updated = excluded.updated");
        for (const QVariant& v :
             {Str(bench.name), Str(bench.port), Str(bench.model), Str(bench.state),
              Value(bench.qMah), Value(bench.secondsUnderCurrent), Value(bench.weakestPair),
              Value(bench.weakestVolts), Str(bench.packLabel), Str(bench.lastEvent)})
            q.addBindValue(v);
        Failure f;
        Run(q, f);
        return f;
    });
}

std::vector<Bench> Store::Benches() {
    QSqlQuery q = Query();
    q.prepare(
        "SELECT name, port, model, state, q_mah, seconds_under_current, weakest_pair,"
        " weakest_volts, pack_label, last_event, " +
        NowSeconds(engine_) + " - updated FROM benches ORDER BY name");
    std::vector<Bench> benches;
    if (!Read(q))
        return benches;
    while (q.next()) {
        Bench b;
        b.name = q.value(0).toString();
        b.port = q.value(1).toString();
        b.model = q.value(2).toString();
        b.state = q.value(3).toString();
        b.qMah = Figure(q.value(4));
        if (!q.value(5).isNull())
            b.secondsUnderCurrent = q.value(5).toLongLong();
        if (!q.value(6).isNull())
            b.weakestPair = q.value(6).toInt();
        b.weakestVolts = Figure(q.value(7));
        b.packLabel = q.value(8).toString();
        b.lastEvent = q.value(9).toString();
        b.ageSeconds = q.value(10).toLongLong();
        benches.push_back(b);
    }
    return benches;
}

}  // namespace book
