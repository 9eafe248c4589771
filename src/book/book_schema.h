#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class QSqlQuery;

namespace book {

// The engines the store speaks to: a file on this computer, or a shop's server. The schema
// and the queries are plain SQL that means the same to both; what differs (the id column,
// the version's place, how a writing transaction begins, what an error code means) is
// answered here and nowhere else.
enum class Engine { Sqlite, Postgres };

// One step of the schema: the statements that take a book from `version - 1` to `version`.
struct Migration {
    int version = 0;
    QStringList statements;
};

// Every step from an empty book, in order. A book is never taken down a version.
const std::vector<Migration>& Migrations(Engine engine);

// The version this program writes: the last step's.
int CurrentVersion();

// The Qt SQL driver of the engine.
QString DriverName(Engine engine);

// The book's clock, in whole seconds since 1970 (UTC), as an SQL expression: the server's
// on a server, so rows written by benches with clocks set apart compare right.
QString NowSeconds(Engine engine);

// How a transaction that will write begins, so two programs never both read and then
// write over each other. On the server two such transactions may still meet: one of them
// is refused with a conflict and is run again (see ErrorKind::Conflict).
QString BeginWriting(Engine engine);

// How the migration's transaction begins: one program at a time takes a book up, and it
// reads the version another program may have raised while it waited.
QStringList BeginMigrating(Engine engine);

// Reads the book's version: 0 for an empty book. False when a query failed; `query` then
// holds the error. The server keeps the version in a one-row table, book_version, since
// it has no PRAGMA user_version.
bool ReadVersion(QSqlQuery& query, Engine engine, int& version);

// The statements that record `version`, inside the migration's transaction.
QStringList WriteVersion(Engine engine, int version);

// What each new connection runs first: the file's journal and keys, the server's limits
// on waiting for a lock (`waitMs`) and on any one statement.
QStringList SessionSetup(Engine engine, bool readOnly, int waitMs);

// What a failed statement's error means to the store, from the engine's own code: SQLite's
// result code or the server's SQLSTATE. `text` tells a unique key from another check.
enum class ErrorKind {
    Busy,         // waited for a lock up to the limit
    Conflict,     // the server refused one of two transactions that met: run it again
    Full,         // no room on the disk
    Damaged,      // not a book, or a damaged one
    ReadOnly,     // the file or the role may not write
    Unique,       // a unique key
    Constraint,   // another check
    Unreachable,  // the server is gone (no code at all: the connection broke)
    Other
};
ErrorKind KindOfError(Engine engine, const QString& nativeCode, const QString& text);

// The server's statements wait at most this long, whatever they wait on.
constexpr int StatementLimitMs = 30000;

}  // namespace book
