/*
 * Sets up and runs one throw-away PostgreSQL 15 cluster for a whole test program. Get builds it
 * once through Init: initdb runs as the launcher's user, openssl makes two self-signed
 * certificates, settings are appended to postgresql.conf, pg_hba.conf is written, pg_ctl starts
 * the server, and the bench role is created. Later changes go through Admin, a short-lived
 * superuser QPSQL connection over the folder's Unix socket, and Reload, which asks the server to
 * read its settings again. A failed first start is remembered, so later Get calls return the same
 * reason at once. The destructor, run at exit, stops the server and deletes the folder.
 */
#include "support/pg_cluster.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "support/unprivileged.h"

namespace {

// Every server tool is run from this folder, so Get gives up early when initdb there is not
// executable.
const std::string Bin = "/usr/lib/postgresql/15/bin";
constexpr const char* Superuser = "postgres";
constexpr const char* SuperPassword = "Qm3-cluster-admin-9027";

// Returns an empty string when the file cannot be opened; it is used to copy setup and server logs
// into failure reasons.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `command` (as the cluster's user when `asUser`) in `folder`, its output into `log`;
// true when it exits 0.
bool Run(std::vector<std::string> command, const std::string& folder, const std::string& log,
         bool asUser) {
    // The launcher's words go in front of the command, so the command becomes the launcher's
    // argument and runs as the user it switches to.
    if (asUser) {
        std::vector<std::string> launcher = unprivileged::Launcher();
        command.insert(command.begin(), launcher.begin(), launcher.end());
    }
    // Built before the fork: the child of a program with threads only makes system calls.
    std::vector<char*> argv;
    // These pointers point into `command`, which outlives the child because Run waits for it
    // before returning.
    for (std::string& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // Both output streams are appended to one log, so several commands can share it; 126 means
        // the folder could not be entered and 127 means execv failed, and both give false.
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(out, 1);
        dup2(out, 2);
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        // execv does not search PATH, so each command's first word must be an absolute path.
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    // A failed fork, a failed wait, death by a signal or any nonzero exit all give false.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// Binding loopback to port 0 makes the kernel pick an unused port, which getsockname reads back; 0
// comes back when either call fails. The socket is closed before the server binds that port.
int FreePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(s);
    return port;
}

void Append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::app) << text;
}

// Sets the mode, then hands the file to owner and group 65534 when unprivileged::Dropping() holds;
// a failed chown is only reported.
void GiveToUser(const std::string& path, mode_t mode) {
    chmod(path.c_str(), mode);
    if (unprivileged::Dropping() && chown(path.c_str(), 65534, 65534) != 0)
        std::perror(path.c_str());
}

std::unique_ptr<PgCluster>& Shared() {
    // As a function-local static, the cluster exists at most once per process and is created on
    // first use.
    static std::unique_ptr<PgCluster> cluster;
    return cluster;
}

}  // namespace

PgCluster* PgCluster::Get(std::string& why) {
    // Holds the first failure, so Get never retries and every later caller gets the same reason.
    static std::string failed;
    if (Shared()) {
        return Shared().get();
    }
    if (!failed.empty()) {
        why = failed;
        return nullptr;
    }
    if (access((Bin + "/initdb").c_str(), X_OK) != 0) {
        failed = "no PostgreSQL 15 server on this machine (" + Bin +
                 "/initdb missing; scripts/install-deps installs the package postgresql)";
    } else if (!QSqlDatabase::isDriverAvailable("QPSQL")) {
        failed = "no Qt driver QPSQL (scripts/install-deps installs libqt6sql6-psql)";
    } else {
        std::unique_ptr<PgCluster> cluster(new PgCluster);
        if (cluster->Init(failed)) {
            Shared() = std::move(cluster);
            // Stopped however the program ends normally, when the tests have run.
            std::atexit([] { Shared().reset(); });
            return Shared().get();
        }
    }
    why = failed;
    return nullptr;
}

bool PgCluster::Init(std::string& why) {
    folder_ = unprivileged::MakeFolder("vandrel-pg");
    data_ = folder_ + "/data";
    const std::string log = folder_ + "/setup.log";
    const std::string pwfile = folder_ + "/superuser";
    // The superuser password reaches initdb through a file rather than the command line, and the
    // file is deleted as soon as initdb has read it.
    std::ofstream(pwfile) << SuperPassword << "\n";
    GiveToUser(pwfile, 0600);
    // --no-sync here, and fsync off below, give up durability for speed; the data is thrown away
    // anyway.
    if (!Run({Bin + "/initdb", "-D", data_, "-U", Superuser, "--pwfile=" + pwfile,
              "--auth=scram-sha-256", "--encoding=UTF8", "--no-locale", "--no-sync"},
             folder_, log, true)) {
        why = "initdb failed: " + ReadAll(log);
        return false;
    }
    std::filesystem::remove(pwfile);
    // The server's certificate names 127.0.0.1 and localhost, as verify-full checks; it is
    // its own authority. The other is an authority that never signed it.
    caFile_ = folder_ + "/server.crt";
    otherCaFile_ = folder_ + "/other.crt";
    const std::string key = folder_ + "/server.key";
    auto certificate = [&](const std::string& crt, const std::string& keyFile,
                           const std::string& name) {
        return Run(
            {"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
             "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", keyFile, "-out", crt, "-days",
             "2", "-subj", "/CN=" + name, "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"},
            folder_, log, false);
    };
    // The second certificate has the same subject and names as the server's, so a client that
    // trusts it can only fail on who signed the server's certificate.
    if (!certificate(caFile_, key, "127.0.0.1") ||
        !certificate(otherCaFile_, folder_ + "/other.key", "127.0.0.1")) {
        why = "openssl could not make the certificates: " + ReadAll(log);
        return false;
    }
    // PostgreSQL refuses a key file that others can read, so the key gets mode 0600 and the
    // server's owner.
    GiveToUser(key, 0600);
    port_ = FreePort();
    // Settings appended to the file override earlier lines with the same name; the socket
    // directory is the folder, which Admin uses as its host.
    Append(data_ + "/postgresql.conf",
           "listen_addresses = '127.0.0.1'\n"
           "port = " +
               std::to_string(port_) +
               "\n"
               "unix_socket_directories = '" +
               folder_ +
               "'\n"
               "ssl = on\n"
               "ssl_cert_file = '" +
               caFile_ + "'\nssl_key_file = '" + key +
               "'\n"
               "password_encryption = 'scram-sha-256'\n"
               "max_connections = 60\nshared_buffers = 32MB\n"
               "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
               "lc_messages = 'C'\n");
    // pg_hba.conf is written before the first start, and running_ is still false, so SetAccess
    // does not try a reload.
    if (!SetAccess("host") || !Start()) {
        why = "pg_ctl start failed: " + ReadAll(folder_ + "/server.log");
        return false;
    }
    if (!Admin(QString("CREATE ROLE %1 LOGIN PASSWORD '%2'").arg(User, Password), "postgres", &why))
        return false;
    return true;
}

// -w makes pg_ctl wait up to 60 seconds for the action to finish; the fast stop disconnects
// clients instead of waiting for them.
bool PgCluster::Control(const std::string& action, std::string& why) {
    std::vector<std::string> command{Bin + "/pg_ctl",         "-D", data_, "-l",
                                     folder_ + "/server.log", "-w", "-t",  "60"};
    if (action == "stop")
        command.insert(command.end(), {"-m", "fast"});
    command.push_back(action);
    const std::string log = folder_ + "/pg_ctl.log";
    if (Run(command, folder_, log, true))
        return true;
    // The log is appended to, so the reason can also hold output from earlier pg_ctl runs.
    why = ReadAll(log);
    return false;
}

bool PgCluster::Start() {
    std::string why;
    running_ = Control("start", why);
    return running_;
}

bool PgCluster::Stop() {
    std::string why;
    // running_ stays true when the stop fails, so the destructor tries to stop the server again.
    running_ = !Control("stop", why);
    return !running_;
}

// The server takes its settings again on a signal, a moment after it is sent.
bool PgCluster::Reload() {
    bool sent = Admin("SELECT pg_reload_conf()");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return sent;
}

bool PgCluster::SetTls(bool on) {
    // ALTER SYSTEM only writes postgresql.auto.conf, so the change takes effect at the reload.
    return Admin(QString("ALTER SYSTEM SET ssl = %1").arg(on ? "on" : "off")) && Reload();
}

bool PgCluster::SetAccess(const std::string& kind) {
    // The whole file is replaced; the local line keeps the socket open for Admin whatever `kind`
    // is. For example, "hostssl" leaves only TLS connections over 127.0.0.1.
    std::ofstream(data_ + "/pg_hba.conf")
        << "local all all scram-sha-256\n" + kind + " all all 127.0.0.1/32 scram-sha-256\n";
    return !running_ || Reload();
}

bool PgCluster::SetMessages(const QString& locale) {
    return Admin(QString("ALTER SYSTEM SET lc_messages = '%1'").arg(locale)) && Reload();
}

PgCluster::~PgCluster() {
    if (running_) {
        std::string why;
        Control("stop", why);
    }
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing in a destructor that runs at
    // exit.
    std::filesystem::remove_all(folder_, ignored);
}

QString PgCluster::Uri(const QString& database, const QString& query) const {
    return QString("postgresql://%1@127.0.0.1:%2/%3%4")
        .arg(User)
        .arg(port_)
        .arg(database, query.isEmpty() ? QString() : "?" + query);
}

std::optional<QString> PgCluster::ServerBook(std::string& why) {
    PgCluster* cluster = Get(why);
    if (!cluster)
        return std::nullopt;
    // Overwrites any PGPASSWORD already set, so clients pick up the bench role's password.
    setenv("PGPASSWORD", Password, 1);
    return cluster->NewBook();
}

QString PgCluster::NewBook(const QString& query) {
    // The process id and the counter keep names apart across parallel programs and repeated calls;
    // the second call in process 4242 makes book_4242_2. On failure the result is empty and the
    // reason is dropped.
    QString name = QString("book_%1_%2").arg(getpid()).arg(++books_);
    std::string why;
    if (!Admin(QString("CREATE DATABASE %1 OWNER %2").arg(name, User), "postgres", &why))
        return {};
    return Uri(name, query);
}

bool PgCluster::Admin(const QString& sql, const QString& database, std::string* why) const {
    // A fresh connection name keeps each call out of Qt's registry entries for other connections.
    const QString name = "admin-" + QUuid::createUuid().toString();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
        // libpq treats a host that is a path as the Unix socket directory.
        db.setHostName(QString::fromStdString(folder_));
        db.setPort(port_);
        db.setDatabaseName(database);
        db.setUserName(Superuser);
        db.setPassword(SuperPassword);
        QSqlQuery q(db);
        ok = db.open() && q.exec(sql);
        if (!ok && why)
            *why =
                (sql + ": " + (db.isOpen() ? q.lastError() : db.lastError()).text()).toStdString();
        q.finish();
        db.close();
    }
    // The connection and query objects are destroyed by the closed scope above, as Qt needs before
    // removeDatabase.
    QSqlDatabase::removeDatabase(name);
    return ok;
}
