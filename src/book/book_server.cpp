/*
 * Turns the text naming a book into a BookAddress, a file path or a PostgreSQL URI, and turns that
 * address into what Qt's PostgreSQL driver and the user need. ReadBookAddress checks the URI and
 * sorts its query into the address's fields or its libpq parameters. ConnectOptions turns those
 * parameters back into libpq's key=value text, adding a connect timeout. When connecting fails,
 * ClassifyConnectionFailure matches libpq's English or Russian message to a ServerProblem with a
 * Russian message naming the server.
 */
#include "book/book_server.h"

#include <QDir>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <initializer_list>

namespace book {
namespace {

// libpq's key=value form: quoted, with its quotes and backslashes escaped.
QString Quoted(QString value) {
    // Backslashes are doubled first, so the backslash put before a quote is not doubled again:
    // it's becomes 'it\\'s'.
    value.replace("\\", "\\\\").replace("'", "\\'");
    return "'" + value + "'";
}

// Each part is matched case-insensitively anywhere in the text; the first match ends the search.
bool HasAny(const QString& text, std::initializer_list<QString> parts) {
    for (const QString& part : parts) {
        if (text.contains(part, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// libpq's message on one line, without its "connection to server ... failed:" lead.
QString Detail(const QString& message) {
    QStringList lines;
    for (const QString& line : message.split('\n', Qt::SkipEmptyParts)) {
        QString l = line.trimmed();
        // For "connection to server at ... port 5432 failed: FATAL: ..." the line keeps only
        // "FATAL: ..."; the Russian lead is cut the same way. Lines not starting with the lead are
        // kept whole, and all lines are joined with spaces.
        int lead = l.indexOf(QStringLiteral(" failed: "));
        if (lead < 0)
            lead = l.indexOf(QStringLiteral(" не удалось: "));
        if (lead >= 0 && (l.startsWith("connection to server") || l.startsWith("подключиться")))
            l = l.mid(l.indexOf(':', lead) + 1).trimmed();
        if (!l.isEmpty())
            lines << l;
    }
    return lines.join(' ');
}

QString TlsReason(const QString& message) {
    // Checked in order, so a message naming both a missing root certificate and failed
    // verification is reported as the missing file.
    if (HasAny(message, {"server does not support SSL", "сервер не поддерживает SSL"}))
        return "сервер не принимает TLS";
    if (HasAny(message, {"root certificate file", "файл корневых сертификатов"}))
        return "нет файла корневого сертификата (sslrootcert): " + Detail(message);
    if (HasAny(message, {"certificate verify failed", "does not match host name",
                         "не соответствует имени сервера"}))
        return "сертификат сервера не прошёл проверку: " + Detail(message);
    if (HasAny(message, {"pg_hba.conf"}))
        return "сервер принимает только защищённые соединения (sslmode=require или verify-full)";
    return Detail(message);
}

}  // namespace

QString BookAddress::Shown() const {
    if (engine == Engine::Sqlite)
        return QDir::toNativeSeparators(path);
    // An IPv6 address holds ':' and is bracketed, so the port after it stays readable.
    QString where = host.contains(':') ? "[" + host + "]" : host;
    // A socket folder starts with '/' and is shown percent-encoded, as libpq's URI writes it.
    if (host.startsWith('/'))
        where = QUrl::toPercentEncoding(host);
    QString who = user.isEmpty() ? QString() : QUrl::toPercentEncoding(user) + "@";
    return "postgresql://" + who + where + ":" + QString::number(port) + "/" +
           QUrl::toPercentEncoding(database);
}

bool IsServerAddress(const QString& text) {
    return text.startsWith("postgresql://", Qt::CaseInsensitive) ||
           text.startsWith("postgres://", Qt::CaseInsensitive);
}

BookAddress ReadBookAddress(const QString& text) {
    BookAddress address;
    if (!IsServerAddress(text)) {
        address.path = text;
        return address;
    }
    address.engine = Engine::Postgres;
    const QUrl url(text, QUrl::StrictMode);
    // What the message may show of a text that did not read: nothing after the scheme's
    // user part, where a password would stand.
    const QString unread = "«" + text.section('@', -1) + "»";
    if (!url.isValid()) {
        address.error = "Адрес книги на сервере не читается: " + unread;
        return address;
    }
    if (!url.password().isEmpty()) {
        address.error = "Пароль в адресе книги не пишут: его берут из PGPASSWORD или ~/.pgpass";
        return address;
    }
    address.user = url.userName(QUrl::FullyDecoded);
    address.host = url.host(QUrl::FullyDecoded);
    // 5432 is used when the URI names no port.
    address.port = url.port(5432);
    // The path's leading '/' is dropped: "/shop" names the database "shop".
    address.database = url.path(QUrl::FullyDecoded).mid(1);
    // Query items override what the URI's authority and path said; a later item overrides an
    // earlier one of the same key.
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (key == "password") {
            address.error = "Пароль в адресе книги не пишут: его берут из PGPASSWORD или ~/.pgpass";
            return address;
        }
        // A ';' is refused because Qt's driver reads it as a separator in its connect options,
        // which would cut the quoted value.
        if (value.contains(';')) {
            address.error = "В параметре " + key + " адреса книги не может быть «;»";
            return address;
        }
        if (key == "host") {
            address.host = value;
        } else if (key == "port") {
            bool ok = false;
            address.port = value.toInt(&ok);
            if (!ok) {
                address.error = "Порт в адресе книги — не число: «" + value + "»";
                return address;
            }
        } else if (key == "dbname") {
            address.database = value;
        } else if (key == "user") {
            address.user = value;
        } else {
            address.parameters.emplace_back(key, value);
        }
    }
    // The database is checked before the port, and only after the whole query is read, since the
    // query may supply either.
    if (address.database.isEmpty())
        address.error = "В адресе книги не указана база: postgresql://USER@HOST:PORT/БАЗА";
    else if (address.port <= 0 || address.port > 65535)
        address.error = "Порт в адресе книги вне 1..65535: " + QString::number(address.port);
    return address;
}

// Example: parameters {sslmode=require} give "sslmode='require' connect_timeout=10"; a URI with
// its own connect_timeout gets no second one.
QString ConnectOptions(const BookAddress& address) {
    QStringList options;
    bool timed = false;
    for (const auto& [key, value] : address.parameters) {
        options << key + "=" + Quoted(value);
        timed = timed || key == "connect_timeout";
    }
    if (!timed)
        options << "connect_timeout=" + QString::number(ConnectLimitSeconds);
    return options.join(' ');
}

// The checks run in order and the first match wins: a message saying the password failed is
// WrongPassword even if it also mentions SSL.
ServerFailure ClassifyConnectionFailure(const QString& message, const BookAddress& address) {
    const QString server = address.host + ":" + QString::number(address.port);
    if (HasAny(message, {"password authentication failed", "не прошёл проверку подлинности",
                         "no password supplied"}))
        return {ServerProblem::WrongPassword,
                "Неверное имя пользователя или пароль картотеки (пользователь " + address.user +
                    " на " + server + "; пароль берётся из PGPASSWORD или ~/.pgpass)"};
    if (HasAny(message, {"database \"" + address.database + "\" does not exist",
                         "база данных \"" + address.database + "\" не существует"}))
        return {ServerProblem::NoDatabase,
                "На сервере " + server + " нет базы «" + address.database + "»"};
    // Any mention of SSL or certificates is taken for TLS before the refused and unreachable
    // checks.
    if (HasAny(message, {"no encryption", "без шифрования", "SSL", "certificate", "сертификат"}))
        return {ServerProblem::Tls,
                "Не удалось установить защищённое соединение (TLS) с сервером картотеки " + server +
                    ": " + TlsReason(message)};
    if (HasAny(message, {"Connection refused", "В соединении отказано", "Is the server running",
                         "действительно работает"}))
        return {ServerProblem::Refused, "Сервер картотеки отказал в соединении: " + server +
                                            " (сервер не запущен или порт не тот)"};
    if (HasAny(message, {"could not translate host name", "преобразовать имя", "No route to host",
                         "Нет маршрута", "Network is unreachable", "Сеть недоступна",
                         "timeout expired", "тайм-аут"}))
        return {ServerProblem::NoRoute, "Сервер картотеки не найден или не отвечает: " + server +
                                            " (" + Detail(message) + ")"};
    // The server going down for a restart or a stop ends its sessions with these words.
    if (HasAny(message,
               {"the database system is shutting down", "система баз данных останавливается",
                "the database system is starting up", "система баз данных запускается",
                "terminating connection due to administrator command",
                "закрытие подключения по команде администратора"}))
        return {ServerProblem::Lost,
                "Сервер картотеки " + server + " остановлен или перезапускается"};
    if (HasAny(message, {"server closed the connection", "неожиданно закрыл соединение",
                         "no connection to the server", "нет соединения с сервером",
                         "could not receive data", "не удалось получить данные",
                         "could not send data", "не удалось передать данные"}))
        return {ServerProblem::Lost, "Связь с сервером картотеки " + server + " прервалась"};
    // Anything unmatched keeps libpq's own message on one line, without its lead.
    return {ServerProblem::Other,
            "Не удалось подключиться к картотеке на сервере " + server + ": " + Detail(message)};
}

}  // namespace book
