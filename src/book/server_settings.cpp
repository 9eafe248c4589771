/*
 * Keeps the book server's connection settings in the user settings, turns them into a libpq URI,
 * checks a server by opening a store on it, and keeps its password in the system keyring. Settings
 * and password are stored apart: ReadServerSettings and WriteServerSettings touch only keys under
 * the book/server/ prefix, while the password functions go through QtKeychain jobs that Run drives
 * to their end on the calling thread, waiting at most a minute. The three password functions
 * address one entry, built by PasswordKey from the same settings. When the keyring fails, a write
 * keeps the password in a map in memory under a mutex; a later successful write or any delete
 * removes it, and a read falls back to it.
 */
#include "book/server_settings.h"

#include <qt6keychain/keychain.h>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <map>
#include <memory>
#include <mutex>

#include "app/user_settings.h"
#include "book/book_store.h"

namespace book {
namespace {

// Prefix of every stored key: Key("host") gives "book/server/host".
const char* const Group = "book/server/";
const char* const KeyringService = "Vandrel";
// A keyring that is there answers at once; one that asks the user to unlock it may take
// a while, and the window waits for it no longer than this.
constexpr int KeyringLimitMs = 60000;

QString Key(const char* name) {
    return QString(Group) + name;
}

// QUrl::toPercentEncoding keeps only unreserved ASCII, so the result is plain ASCII and fromLatin1
// is exact: "a b@c" becomes "a%20b%40c", and no '&', '=', '/' or '@' of the user survives to split
// the URI.
QString Encoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// A name or an address that stands in the URI's host part as it is; anything else goes in
// the host parameter, encoded.
bool PlainHost(const QString& host) {
    static const QRegularExpression name("^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$");
    return name.match(host).hasMatch();
}

// Only a host with a colon that QUrl accepts in strict mode counts; a name without a colon is
// never taken as an IPv6 address here.
bool Ipv6(const QString& host) {
    QUrl url;
    url.setHost(host, QUrl::StrictMode);
    return host.contains(':') && url.isValid() && !url.host().isEmpty();
}

// What the keyring keeps the password under: the server, its database and the user, so a
// password typed for one server is never sent to another.
QString PasswordKey(const ServerSettings& s) {
    // For user "ivan", host "db", port 5432 and database "book" this gives
    // "book:ivan@db:5432/book"; a change to any of the four reaches a different entry.
    return "book:" + s.user + "@" + s.host + ":" + QString::number(s.port) + "/" + s.database;
}

// The passwords of this run that no keyring would keep.
std::mutex memoryLock;
std::map<QString, QString>& Memory() {
    static std::map<QString, QString> passwords;
    return passwords;
}

// What a keyring job ended with; `finished` stays false when the time limit came first, and `text`
// is filled only by a read job.
struct JobOutcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text;
};

// Runs a keyring job to its end, or to the time limit. The job deletes itself when it
// finishes, even after the limit.
JobOutcome Run(QKeychain::Job* job) {
    // Shared with the finished handler, which stays connected to the job and must not point into a
    // returned stack frame.
    auto outcome = std::make_shared<JobOutcome>();
    QEventLoop loop;
    job->setAutoDelete(true);
    job->setInsecureFallback(false);  // never a file in the clear
    // The job is the context object, so the connection dies with the job.
    const QMetaObject::Connection done =
        QObject::connect(job, &QKeychain::Job::finished, job, [outcome, &loop](QKeychain::Job* j) {
            outcome->finished = true;
            outcome->error = j->error();
            outcome->errorString = j->errorString();
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(j))
                outcome->text = read->textData();
            // The job may finish inside start(), before the loop runs; then quit would do nothing
            // and exec is skipped by the check below.
            if (loop.isRunning())
                loop.quit();
        });
    job->start();
    if (!outcome->finished) {
        // The timer's context is the loop, so a timer still pending is dropped when the loop goes
        // out of scope.
        QTimer::singleShot(KeyringLimitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Timed out: the handler is disconnected so a late finish cannot touch the loop, which is gone
    // once this returns; the self-deleting job still cleans up after itself.
    if (!outcome->finished) {
        QObject::disconnect(done);
        outcome->error = QKeychain::OtherError;
        outcome->errorString = "хранилище паролей не ответило";
    }
    return *outcome;
}

// The reason in Russian, followed by the library's own error text after a dash when it has one.
QString Unavailable(const JobOutcome& outcome) {
    QString why = outcome.error == QKeychain::NoBackendAvailable
                      ? QString("в системе нет хранилища паролей (Secret Service)")
                  : outcome.error == QKeychain::AccessDenied
                      ? QString("хранилище паролей отказало в доступе")
                      : QString("хранилище паролей не ответило как надо");
    if (!outcome.errorString.isEmpty())
        why += " — " + outcome.errorString;
    return why;
}

}  // namespace

// Each missing key takes the struct's default (port 5432, server mode off, empty texts).
ServerSettings ReadServerSettings() {
    UserSettings stored;
    ServerSettings s;
    s.onServer = stored.value(Key("on"), false).toBool();
    s.host = stored.value(Key("host")).toString();
    s.port = stored.value(Key("port"), 5432).toInt();
    s.database = stored.value(Key("database")).toString();
    s.user = stored.value(Key("user")).toString();
    // The stored TLS mode is taken only when it is one of the three known ones; anything else,
    // such as "prefer", leaves "require".
    const QString mode = stored.value(Key("tls"), s.tlsMode).toString();
    if (mode == "disable" || mode == "require" || mode == "verify-full")
        s.tlsMode = mode;
    s.caFile = stored.value(Key("ca")).toString();
    return s;
}

// Every field but the password, which never goes into the settings.
void WriteServerSettings(const ServerSettings& s) {
    UserSettings stored;
    stored.setValue(Key("on"), s.onServer);
    stored.setValue(Key("host"), s.host);
    stored.setValue(Key("port"), s.port);
    stored.setValue(Key("database"), s.database);
    stored.setValue(Key("user"), s.user);
    stored.setValue(Key("tls"), s.tlsMode);
    stored.setValue(Key("ca"), s.caFile);
}

QString ServerUri(const ServerSettings& s) {
    const QString who = s.user.isEmpty() ? QString() : Encoded(s.user) + "@";
    QString uri = "postgresql://" + who;
    QString query = "sslmode=" + Encoded(s.tlsMode);
    if (PlainHost(s.host))
        uri += s.host + ":" + QString::number(s.port);
    else if (Ipv6(s.host))
        uri += "[" + s.host + "]:" + QString::number(s.port);
    else
        query = "host=" + Encoded(s.host) + "&port=" + QString::number(s.port) + "&" + query;
    // The CA file is sent only in verify-full mode; the other modes ignore caFile.
    if (s.tlsMode == "verify-full")
        query += "&sslrootcert=" + Encoded(s.caFile);
    return uri + "/" + Encoded(s.database) + "?" + query;
}

// The checks below come before any connection: a host or database of only spaces counts as empty,
// and verify-full without a CA file fails as a TLS problem without a store being made.
ServerCheck CheckServer(const ServerSettings& s, const QString& password) {
    if (s.host.trimmed().isEmpty())
        return {ServerProblem::Other, false, "Укажите сервер картотеки"};
    if (s.database.trimmed().isEmpty())
        return {ServerProblem::Other, false, "Укажите базу картотеки на сервере"};
    if (s.tlsMode == "verify-full" && s.caFile.isEmpty())
        return {ServerProblem::Tls, false,
                "Для проверки сертификата укажите файл сертификата центра (CA)"};
    // A store of its own, closed again when this function returns.
    Store store(ServerUri(s), Store::DefaultWaitMs, password);
    ServerCheck check;
    check.problem = store.serverProblem();
    check.opened = store.usable();
    // The wrong-password message is built from the settings, naming server, port and user but
    // never the password.
    if (check.problem == ServerProblem::WrongPassword) {
        check.message = "Неверное имя пользователя или пароль: сервер " + s.host + ":" +
                        QString::number(s.port) + " не принял пользователя " + s.user;
    } else if (check.opened) {
        // With an empty filter; only the number of packs found goes into the message.
        const std::vector<Pack> packs = store.FindPacks({});
        check.message = QString("Соединение установлено: картотека %1 открыта, пакетов в ней: %2")
                            .arg(store.path())
                            .arg(packs.size());
        if (!store.message().isEmpty())
            check.message += ". " + store.message();
    } else {
        check.message = store.message();
    }
    return check;
}

// A missing entry is not an error: `ok` is true and the keyring password is empty, so the memory
// map below is still consulted.
QString ReadServerPassword(const ServerSettings& settings, KeyringResult* result) {
    const QString key = PasswordKey(settings);
    auto* job = new QKeychain::ReadPasswordJob(KeyringService);
    job->setKey(key);
    const JobOutcome outcome = Run(job);
    KeyringResult answer;
    QString password;
    if (outcome.error == QKeychain::NoError) {
        answer.ok = true;
        password = outcome.text;
    } else if (outcome.error == QKeychain::EntryNotFound) {
        answer.ok = true;
    } else {
        answer.message = "Пароль сервера не прочитан: " + Unavailable(outcome);
    }
    // The map is read when the keyring failed or gave nothing: with no keyring backend, a password
    // written earlier in this run is still returned, while `result` reports the failure.
    if (!answer.ok || password.isEmpty()) {
        std::lock_guard hold(memoryLock);
        auto kept = Memory().find(key);
        if (kept != Memory().end())
            password = kept->second;
    }
    if (result)
        *result = answer;
    return password;
}

// An empty password means no password: it deletes the entry instead of storing an empty one.
KeyringResult WriteServerPassword(const ServerSettings& settings, const QString& password) {
    if (password.isEmpty())
        return DeleteServerPassword(settings);
    const QString key = PasswordKey(settings);
    auto* job = new QKeychain::WritePasswordJob(KeyringService);
    job->setKey(key);
    job->setTextData(password);
    const JobOutcome outcome = Run(job);
    std::lock_guard hold(memoryLock);
    // Once the keyring holds the password, the copy in memory goes, so a read gives the keyring's.
    if (outcome.error == QKeychain::NoError) {
        Memory().erase(key);
        return {true, {}};
    }
    // The keyring failed: the password stays in memory for this run, under the same key a read
    // looks up.
    Memory()[key] = password;
    return {false, "Пароль не сохранён: " + Unavailable(outcome) +
                       ". Он будет помниться, пока программа открыта."};
}

KeyringResult DeleteServerPassword(const ServerSettings& settings) {
    // Memory is cleared first, so the password is forgotten for this run even if the keyring then
    // fails.
    const QString key = PasswordKey(settings);
    {
        std::lock_guard hold(memoryLock);
        Memory().erase(key);
    }
    auto* job = new QKeychain::DeletePasswordJob(KeyringService);
    job->setKey(key);
    const JobOutcome outcome = Run(job);
    // Nothing under the key counts as deleted.
    if (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound)
        return {true, {}};
    return {false, "Пароль не удалён из хранилища: " + Unavailable(outcome)};
}

}  // namespace book
