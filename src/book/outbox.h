#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace book {

// The changes a bench made for a book on a server that the server has not taken yet, kept
// in a small SQLite file beside the local book, so they survive the server's absence and
// the program's own end and go once it answers. Each change carries a key the bench made
// for it; the server notes the key with the change, so one sent again after its answer was
// lost is not written twice. Changes are kept per server (`book`, the server as messages
// name it): a bench pointed at another server keeps the first one's until it returns to it.
// Programs on one computer may share the file: each takes the oldest change, and the keys
// keep a change sent by both from being written twice. One object is used from one thread.
class Outbox {
  public:
    Outbox(const QString& file, const QString& book);
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Why the file cannot be used, in Russian; empty when it can.
    const QString& problem() const { return problem_; }

    struct Change {
        qint64 seq = 0;
        QString key;
        QByteArray body;
    };
    // Keeps a change, after every change kept before it; false when the file refused it.
    bool Add(const QString& key, const QByteArray& body);
    // The oldest change still to be sent.
    std::optional<Change> Oldest();
    // The change went through (or can never go): it leaves the outbox.
    void Remove(qint64 seq);
    // How many changes wait for the server.
    int Waiting();

    // The outbox file beside a local book.
    static QString FileBeside(const QString& localBook);

  private:
    bool Exec(const QString& statement);

    QString connection_;
    QString book_;
    QString problem_;
};

}  // namespace book
