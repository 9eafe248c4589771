#pragma once

#include <QString>
#include <utility>
#include <vector>

#include "book/book_schema.h"

namespace book {

// Where a book is: a file on this computer, or a database on a shop's server named by
// libpq's URI, postgresql://USER@HOST:PORT/DB?sslmode=...  The password is never part of
// it: libpq takes it from PGPASSWORD or ~/.pgpass, the window from the system's keyring.
struct BookAddress {
    Engine engine = Engine::Sqlite;
    QString path;  // the file
    QString host;  // a name, an address, or a folder of the server's socket
    int port = 5432;
    QString database;
    QString user;
    // libpq's parameters from the URI's query (sslmode, sslrootcert, connect_timeout, ...).
    std::vector<std::pair<QString, QString>> parameters;
    QString error;  // why the address does not read, in Russian; empty when it does

    // How messages name the book: the file, or the URI without its query.
    QString Shown() const;
};

// A text starting with postgresql:// or postgres:// names a server; anything else a file.
bool IsServerAddress(const QString& text);
BookAddress ReadBookAddress(const QString& text);

// libpq's connection options for the address, as Qt's driver takes them: the URI's
// parameters, and a time limit on connecting unless the URI sets one.
QString ConnectOptions(const BookAddress& address);

// How long connecting to a server may take when the URI does not say, in seconds.
constexpr int ConnectLimitSeconds = 10;

// Why a connection to a server failed, from libpq's message (in English or, under a
// Russian locale, in Russian; the server's part in its own language).
enum class ServerProblem { None, NoRoute, Refused, WrongPassword, NoDatabase, Tls, Lost, Other };

struct ServerFailure {
    ServerProblem problem = ServerProblem::None;
    QString message;  // Russian, names the server; never a password
};

ServerFailure ClassifyConnectionFailure(const QString& libpqMessage, const BookAddress& address);

}  // namespace book
