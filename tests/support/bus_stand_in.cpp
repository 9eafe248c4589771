// Stand-ins for desktop services on a private bus, reporting each call on standard output:
//   bus-stand-in ADDRESS login1
// the login manager: answers Inhibit as the real one does, with one end of a pipe whose
// other end it watches; prints "INHIBIT n what|who|why|mode" per call and "RELEASED n"
// when the descriptor of call n has been closed (the lock released).
//   bus-stand-in ADDRESS notifications
// the notification service: answers Notify with the call's number; prints
// "NOTIFY n app|replaces|icon|summary|body|timeout|urgency" per call (urgency as the
// hint's number, "-" when the hint is missing).
// Either prints "READY" once it owns its name.
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <cstdio>

namespace {

void Report(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class Manager : public QDBusVirtualObject {
  public:
    QString introspect(const QString&) const override {
        return "<interface name=\"org.freedesktop.login1.Manager\"><method name=\"Inhibit\">"
               "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
               "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
               "<arg type=\"h\" direction=\"out\"/></method></interface>";
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != "org.freedesktop.login1.Manager" ||
            message.member() != "Inhibit")
            return false;
        QStringList arguments;
        for (const QVariant& argument : message.arguments())
            arguments << argument.toString();
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return false;
        int call = ++calls;
        Report(QString("INHIBIT %1 %2").arg(call).arg(arguments.join('|')));
        connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
        close(ends[1]);
        Watch(ends[0], call);
        return true;
    }

  private:
    // The read end sees the end of the file once every copy of the write end is closed.
    void Watch(int readEnd, int call) {
        auto* notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [notifier, readEnd, call] {
            char byte;
            if (read(readEnd, &byte, 1) > 0)
                return;
            Report(QString("RELEASED %1").arg(call));
            notifier->setEnabled(false);
            notifier->deleteLater();
            close(readEnd);
        });
    }

    int calls = 0;
};

class Notifications : public QDBusVirtualObject {
  public:
    QString introspect(const QString&) const override {
        return "<interface name=\"org.freedesktop.Notifications\"><method name=\"Notify\">"
               "<arg type=\"s\" direction=\"in\"/><arg type=\"u\" direction=\"in\"/>"
               "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
               "<arg type=\"s\" direction=\"in\"/><arg type=\"as\" direction=\"in\"/>"
               "<arg type=\"a{sv}\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/>"
               "<arg type=\"u\" direction=\"out\"/></method></interface>";
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != "org.freedesktop.Notifications" || message.member() != "Notify")
            return false;
        QList<QVariant> arguments = message.arguments();
        if (message.signature() != "susssasa{sv}i")
            return false;
        uint call = ++calls;
        QStringList shown;
        for (int i : {0, 1, 2, 3, 4, 7})
            shown << arguments[i].toString();
        const QVariantMap hints = qdbus_cast<QVariantMap>(arguments[6]);
        shown << (hints.contains("urgency") ? QString::number(hints["urgency"].toInt())
                                            : QString("-"));
        Report(QString("NOTIFY %1 %2").arg(call).arg(shown.join('|')));
        connection.send(message.createReply(QVariant::fromValue(call)));
        return true;
    }

  private:
    uint calls = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    QDBusConnection bus = QDBusConnection::connectToBus(QString(argv[1]), "stand-in");
    const bool notifications = QString(argv[2]) == "notifications";
    Manager manager;
    Notifications notifier;
    bool registered =
        notifications ? bus.registerVirtualObject("/org/freedesktop/Notifications", &notifier) &&
                            bus.registerService("org.freedesktop.Notifications")
                      : bus.registerVirtualObject("/org/freedesktop/login1", &manager) &&
                            bus.registerService("org.freedesktop.login1");
    if (!registered) {
        Report("FAILED " + bus.lastError().message());
        return 1;
    }
    Report("READY");
    return QCoreApplication::exec();
}
