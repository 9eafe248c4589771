#pragma once

#include <QProcess>
#include <QString>

#include "support/helpers.h"

// A D-Bus daemon of a test's own, so nothing reaches the machine's buses.
class PrivateBus {
  public:
    PrivateBus() {
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (daemon.waitForReadyRead(10000))
            address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon.kill();
        daemon.waitForFinished();
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    QString address;

  private:
    QProcess daemon;
};

// The login manager's stand-in on a private bus; a test reads what it recorded.
class LoginManagerStandIn {
  public:
    explicit LoginManagerStandIn(const QString& busAddress) {
        process.start(VANDREL_LOGIN_STAND_IN, {busAddress});
        ready = WaitFor("READY");
    }
    ~LoginManagerStandIn() {
        process.kill();
        process.waitForFinished();
    }
    LoginManagerStandIn(const LoginManagerStandIn&) = delete;
    LoginManagerStandIn& operator=(const LoginManagerStandIn&) = delete;

    // Waits, running the event loop, until the record holds `line`.
    bool WaitFor(const QString& line, int timeoutMs = 5000) {
        return WaitUntil([&] { return Record().split('\n').contains(line); }, timeoutMs);
    }
    // Everything recorded so far, one line per call or release.
    QString Record() {
        output += QString::fromUtf8(process.readAllStandardOutput());
        return output;
    }

    bool ready = false;

  private:
    QProcess process;
    QString output;
};
