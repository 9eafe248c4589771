#pragma once

#include <QDBusConnection>
#include <QObject>

#include "platform/notify/desktop_notifier.h"

// org.freedesktop.Notifications.Notify on the given bus. The call never blocks and its
// answer only keeps the number of the notification shown, so that the next one takes
// its place instead of piling up; no service, or an error, shows nothing.
class FreedesktopNotifier : public QObject, public DesktopNotifier {
  public:
    explicit FreedesktopNotifier(const QDBusConnection& bus) : bus(bus) {}

    void Notify(const QString& summary, const QString& body, Urgency urgency) override;

  private:
    QDBusConnection bus;
    uint shown = 0;
};
