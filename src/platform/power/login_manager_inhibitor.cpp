#include "platform/power/login_manager_inhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const char* const Service = "org.freedesktop.login1";
const char* const Path = "/org/freedesktop/login1";
const char* const Interface = "org.freedesktop.login1.Manager";

}  // namespace

LoginManagerInhibitor::LoginManagerInhibitor(const QDBusConnection& bus) : bus(bus) {}

LoginManagerInhibitor::~LoginManagerInhibitor() = default;

void LoginManagerInhibitor::Hold(const QString& why) {
    wanted = true;
    if (lock.isValid() || asked)
        return;
    asked = true;
    if (!bus.isConnected())
        return;
    // "sleep" holds off suspend and hibernation asked for by anyone, "idle" the
    // automatic ones of an idle session; "block" keeps them off rather than delaying them.
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, "Inhibit");
    call << QString("sleep:idle") << QString("Анализатор ВВБ") << why << QString("block");
    pending = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call));
    connect(pending.get(), &QDBusPendingCallWatcher::finished, this, [this] { Answered(); });
}

void LoginManagerInhibitor::Answered() {
    QDBusPendingReply<QDBusUnixFileDescriptor> reply = *pending;
    pending.release()->deleteLater();
    if (reply.isError() || !reply.value().isValid()) {
        asked = wanted;  // no login manager, or it refused: carry on without until released
        return;
    }
    if (wanted)
        lock = reply.value();
    else
        asked = false;  // released while the call was out; the descriptor closes here
}

void LoginManagerInhibitor::Release() {
    wanted = false;
    lock = QDBusUnixFileDescriptor();
    if (!pending)
        asked = false;
}
