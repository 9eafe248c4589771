#include "platform/serial/device_watch.h"

#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>

#include "platform/serial/device_change_win.h"

// Every window of the program gets the message; the list is looked at again after a
// pause anyway, so each one may say so.
struct DeviceWatch::Filter : QAbstractNativeEventFilter {
    explicit Filter(std::function<void()> changed) : changed(std::move(changed)) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        const MSG* msg = static_cast<const MSG*>(message);
        if (type == "windows_generic_MSG" && DevicesMayHaveChanged(msg->message, msg->wParam))
            changed();
        return false;
    }

    std::function<void()> changed;
};

DeviceWatch::DeviceWatch(std::function<void()> changed)
    : filter(std::make_unique<Filter>(std::move(changed))) {
    QCoreApplication::instance()->installNativeEventFilter(filter.get());
}

DeviceWatch::~DeviceWatch() {
    QCoreApplication::instance()->removeNativeEventFilter(filter.get());
}
