#include "platform/notify/freedesktop_notifier.h"

#include <gtest/gtest.h>

#include <QDBusConnection>

#include "support/private_bus.h"

// Each notification reaches the service with the program's name, its icon and the texts,
// and takes the place of the one shown before.
TEST(DesktopNotifier, NotifiesTheServiceAndReplacesItsLastNotification) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
    NotificationsStandIn service(bus.address);
    ASSERT_TRUE(service.ready);
    {
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address, "notifier-test");
        FreedesktopNotifier notifier(connection);
        notifier.Notify("Разряд остановлен", "Нет напряжения или обратная полярность ВВБ",
                        DesktopNotifier::Urgency::Critical);
        EXPECT_TRUE(
            service.WaitFor("NOTIFY 1 Анализатор ВВБ|0|vandrel|Разряд остановлен|"
                            "Нет напряжения или обратная полярность ВВБ|-1|2"))
            << "critical: it stays until seen" << service.Record().toStdString();
        // The answer that gives the number shown arrives a moment after the call.
        WaitUntil([] { return false; }, 200);
        notifier.Notify("Разряд продолжен", "после восстановления связи",
                        DesktopNotifier::Urgency::Normal);
        EXPECT_TRUE(service.WaitFor(
            "NOTIFY 2 Анализатор ВВБ|1|vandrel|Разряд продолжен|после восстановления связи|-1|1"))
            << service.Record().toStdString();
    }
    QDBusConnection::disconnectFromBus("notifier-test");
}

// Without a service a notification is dropped without a word.
TEST(DesktopNotifier, NoServiceShowsNothing) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    {
        QDBusConnection connection = QDBusConnection::connectToBus(bus.address, "no-service");
        FreedesktopNotifier notifier(connection);
        notifier.Notify("Разряд прерван", "Связь с анализатором потеряна",
                        DesktopNotifier::Urgency::Critical);
        WaitUntil([] { return false; }, 300);
        NotificationsStandIn late(bus.address);
        ASSERT_TRUE(late.ready);
        WaitUntil([] { return false; }, 300);
        EXPECT_EQ(late.Record(), "READY\n") << "a call without a service is not kept for later";
    }
    QDBusConnection::disconnectFromBus("no-service");
}
