#pragma once

#include <QString>

#include "book/book_server.h"

namespace book {

// Where the window keeps its book: the file on this computer, or a shop's server. Kept in
// the program's settings under book/server/; the server's password never is, it lives in
// the system's keyring (see ServerPassword).
struct ServerSettings {
    bool onServer = false;
    QString host = {};
    int port = 5432;
    QString database = {};
    QString user = {};
    QString tlsMode = "require";  // libpq's sslmode: disable | require | verify-full
    QString caFile = {};          // the authority that signed the server's certificate

    bool operator==(const ServerSettings&) const = default;
};

ServerSettings ReadServerSettings();
void WriteServerSettings(const ServerSettings& settings);

// The server's book as the store takes it: libpq's URI, every text of the user
// percent-encoded so none of them can add a parameter or move to another part.
QString ServerUri(const ServerSettings& settings);

// Whether the server's book opens with these settings and password: connects with a
// store of its own, so it may run on any thread. The message is Russian and never holds
// the password.
struct ServerCheck {
    ServerProblem problem = ServerProblem::None;
    bool opened = false;
    QString message = {};
};
ServerCheck CheckServer(const ServerSettings& settings, const QString& password);

// The server's password, in the system's keyring (the Secret Service on Linux, the
// Credential Manager on Windows) under the server's name and the user. With no keyring it
// is kept in memory for this run only and never written anywhere.
struct KeyringResult {
    bool ok = false;       // the keyring answered (or, for a read, had nothing under the key)
    QString message = {};  // Russian, when it did not; never holds the password
};

// The password kept for the server and user of `settings`; empty when none is.
QString ReadServerPassword(const ServerSettings& settings, KeyringResult* result = nullptr);
KeyringResult WriteServerPassword(const ServerSettings& settings, const QString& password);
KeyringResult DeleteServerPassword(const ServerSettings& settings);

}  // namespace book
