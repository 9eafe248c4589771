/*
 * Sends each notification as an asynchronous D-Bus Notify call and, when the answer arrives,
 * stores the returned id in shown, which the next call passes as the id to replace.
 */
#include "platform/notify/freedesktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

void FreedesktopNotifier::Notify(const QString& summary, const QString& body, Urgency urgency) {
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                       "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
    // The desktop entry names the program and its icon wherever the notification is listed.
    // The service's urgency levels: 1 normal, 2 critical (kept until dismissed).
    const uchar level = urgency == Urgency::Critical ? 2 : 1;
    QVariantMap hints{{"desktop-entry", QString("vandrel")},
                      {"urgency", QVariant::fromValue(level)}};
    // In order: the application name, the id to replace (0 at first, so a new one), the icon,
    // summary, body, no actions, the hints, and -1 for the service's own timeout.
    call << QString("Анализатор ВВБ") << shown << QString("vandrel") << summary << body
         << QStringList() << hints << -1;
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
        QDBusPendingReply<uint> reply = *pending;
        if (!reply.isError())
            shown = reply.value();
        pending->deleteLater();
    });
}
