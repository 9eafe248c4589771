/*
 * Keeps unsent changes for a server-side book in a SQLite table. Rows are ordered by an
 * autoincrementing seq and tagged with the book they belong to. Each object opens its own uniquely
 * named Qt SQL connection. Failure to open the file or create the table is kept in problem_, after
 * which Add, Oldest and Waiting refuse work. The sender takes Oldest, sends it, then calls Remove
 * with its seq.
 */
#include "book/outbox.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace book {

Outbox::Outbox(const QString& file, const QString& book)
    : connection_("vandrel-outbox-" + QUuid::createUuid().toString()), book_(book) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection_);
    db.setDatabaseName(file);
    // Two programs on one computer take turns on the file; neither waits long.
    db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=5000");
    // When a statement fails, Exec has already stored its error; only a failed open leaves
    // problem_ empty for the database's own error to fill.
    if (!db.open() || !Exec("PRAGMA journal_mode = WAL") ||
        !Exec("CREATE TABLE IF NOT EXISTS changes ("
              " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
              " book TEXT NOT NULL,"
              " change_key TEXT NOT NULL UNIQUE,"
              " body BLOB NOT NULL)")) {
        if (problem_.isEmpty())
            problem_ = db.lastError().text();
        problem_ = "Очередь отправки на сервер " + QDir::toNativeSeparators(file) +
                   " недоступна (" + problem_ + "): записи ждут только в памяти";
    }
}

Outbox::~Outbox() {
    {
        // The handle lives in its own scope, so it is released before removeDatabase; Qt warns if
        // a connection is removed while a handle to it is still in use.
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

QString Outbox::FileBeside(const QString& localBook) {
    return QFileInfo(localBook).absoluteDir().filePath("outbox.sqlite");
}

bool Outbox::Exec(const QString& statement) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (q.exec(statement))
        return true;
    problem_ = q.lastError().text();
    return false;
}

bool Outbox::Add(const QString& key, const QByteArray& body) {
    // Once the file has failed, nothing is kept; the caller sees false.
    if (!problem_.isEmpty())
        return false;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare("INSERT INTO changes (book, change_key, body) VALUES (?, ?, ?)");
    q.addBindValue(book_);
    q.addBindValue(key);
    q.addBindValue(body);
    return q.exec();
}

std::optional<Outbox::Change> Outbox::Oldest() {
    if (!problem_.isEmpty())
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // Only this book's changes are read; those kept for another server wait untouched.
    q.prepare("SELECT seq, change_key, body FROM changes WHERE book = ? ORDER BY seq LIMIT 1");
    q.addBindValue(book_);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return Change{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toByteArray()};
}

void Outbox::Remove(qint64 seq) {
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // seq is unique across every book, so deleting by seq alone removes just that change.
    q.prepare("DELETE FROM changes WHERE seq = ?");
    q.addBindValue(seq);
    q.exec();
}

int Outbox::Waiting() {
    if (!problem_.isEmpty())
        return 0;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare("SELECT COUNT(*) FROM changes WHERE book = ?");
    q.addBindValue(book_);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

}  // namespace book
