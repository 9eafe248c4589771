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

// A desktop service's stand-in on a private bus ("login1" or "notifications"); a test
// reads what it recorded.
class BusStandIn {
  public:
    BusStandIn(const QString& busAddress, const QString& service) {
        process.start(VANDREL_BUS_STAND_IN, {busAddress, service});
        ready = WaitFor("READY");
    }
    ~BusStandIn() {
        process.kill();
        process.waitForFinished();
    }
    BusStandIn(const BusStandIn&) = delete;
    BusStandIn& operator=(const BusStandIn&) = delete;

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

struct LoginManagerStandIn : BusStandIn {
    explicit LoginManagerStandIn(const QString& busAddress) : BusStandIn(busAddress, "login1") {}
};

struct NotificationsStandIn : BusStandIn {
    explicit NotificationsStandIn(const QString& busAddress)
        : BusStandIn(busAddress, "notifications") {}
};
