#pragma once

#include <QString>
#include <optional>
#include <string>

// A throw-away PostgreSQL 15 server for the book's suites, as a shop runs one: initdb into a
// temporary folder, listening on a socket in that folder and on 127.0.0.1 at a free port,
// passwords checked with SCRAM, TLS with a self-signed certificate. Under root it runs as
// "nobody" (initdb refuses root). One per test program, started by the first test that
// asks, stopped and removed when the program ends.
class PgCluster {
  public:
    // The program's cluster, started on the first call; nullptr with the reason in `why`
    // when this machine cannot start one (PostgreSQL or Qt's driver missing).
    static PgCluster* Get(std::string& why);

    // The role the benches log in as, and its password (never on a command line: tests
    // hand it over in PGPASSWORD, ~/.pgpass or the store's argument).
    static constexpr const char* User = "bench";
    static constexpr const char* Password = "Zk7-book-secret-4411";

    int port() const { return port_; }
    // The certificate the server shows, which is its own authority, and one that did not
    // sign it.
    const std::string& caFile() const { return caFile_; }
    const std::string& otherCaFile() const { return otherCaFile_; }

    // A new book on the program's cluster for a case that runs on both engines, its
    // password handed over in PGPASSWORD: none, with the reason in `why`, when no cluster
    // can start here; an empty URI when the cluster would not make the database.
    static std::optional<QString> ServerBook(std::string& why);

    // A new empty database owned by the bench role; its URI over 127.0.0.1 with `query`.
    QString NewBook(const QString& query = "sslmode=disable");
    QString Uri(const QString& database, const QString& query = "sslmode=disable") const;

    // Runs `sql` as the cluster's superuser on `database`; false with the error in `why`.
    bool Admin(const QString& sql, const QString& database = "postgres",
               std::string* why = nullptr) const;

    bool Stop();
    bool Start();
    // TLS on or off, as the server reloads its settings.
    bool SetTls(bool on);
    // Who may connect over 127.0.0.1 and how: "host" (with or without TLS) or "hostssl"
    // (TLS only), as pg_hba.conf says once the server reloads it.
    bool SetAccess(const std::string& kind);
    // The language of the server's own messages ("C", "ru_RU.UTF-8"), as a shop's server
    // may be set.
    bool SetMessages(const QString& locale);

    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;
    ~PgCluster();

  private:
    PgCluster() = default;
    bool Init(std::string& why);
    bool Control(const std::string& action, std::string& why);
    bool Reload();

    std::string folder_;
    std::string data_;
    std::string caFile_;
    std::string otherCaFile_;
    int port_ = 0;
    int books_ = 0;
    bool running_ = false;
};
