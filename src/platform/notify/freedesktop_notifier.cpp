#include "platform/notify/freedesktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

void FreedesktopNotifier::Notify(const QString& summary, const QString& body) {
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                       "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
    // The desktop entry names the program and its icon wherever the notification is listed.
    QVariantMap hints{{"desktop-entry", QString("vandrel")}};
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
