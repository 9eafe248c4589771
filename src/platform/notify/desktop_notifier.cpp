#include "platform/notify/desktop_notifier.h"

#ifdef _WIN32

#include <QApplication>
#include <QSystemTrayIcon>

namespace {

// Windows shows a program's notifications from its icon in the notification area: the
// icon appears with the first one and stays while the program runs, so the system keeps
// the notifications it showed. Without a notification area nothing is shown.
class TrayNotifier : public DesktopNotifier {
  public:
    void Notify(const QString& summary, const QString& body, Urgency urgency) override {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            return;
        if (!icon) {
            icon = std::make_unique<QSystemTrayIcon>(QApplication::windowIcon());
            icon->setToolTip(QApplication::applicationDisplayName());
            icon->show();
        }
        const auto kind =
            urgency == Urgency::Critical ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information;
        // Windows decides how long a message stays; a critical one is marked as a warning.
        icon->showMessage(summary, body, kind);
    }

  private:
    std::unique_ptr<QSystemTrayIcon> icon;
};

}  // namespace

std::unique_ptr<DesktopNotifier> MakeDesktopNotifier() {
    return std::make_unique<TrayNotifier>();
}

#else

#include "platform/notify/freedesktop_notifier.h"

std::unique_ptr<DesktopNotifier> MakeDesktopNotifier() {
    return std::make_unique<FreedesktopNotifier>(QDBusConnection::sessionBus());
}

#endif
