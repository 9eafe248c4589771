#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <memory>

#include "platform/power/sleep_inhibitor.h"

class QDBusPendingCallWatcher;

// The login manager's inhibit lock: org.freedesktop.login1.Manager.Inhibit on the given
// bus answers with a file descriptor, and sleep is held off for as long as that
// descriptor stays open. The call never blocks: the lock is kept when the answer comes,
// unless it was released meanwhile.
class LoginManagerInhibitor : public QObject, public SleepInhibitor {
  public:
    explicit LoginManagerInhibitor(const QDBusConnection& bus);
    ~LoginManagerInhibitor() override;

    void Hold(const QString& why) override;
    void Release() override;
    bool Held() const override { return lock.isValid(); }

  private:
    void Answered();

    QDBusConnection bus;
    QDBusUnixFileDescriptor lock;
    std::unique_ptr<QDBusPendingCallWatcher> pending;
    bool wanted = false;
    // A call is out, or was refused: no new one until the next Release.
    bool asked = false;
};
