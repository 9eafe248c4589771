#include "platform/notify/desktop_notifier.h"

#ifdef _WIN32

namespace {

class NoNotifier : public DesktopNotifier {
  public:
    void Notify(const QString&, const QString&, Urgency) override {}
};

}  // namespace

std::unique_ptr<DesktopNotifier> MakeDesktopNotifier() {
    return std::make_unique<NoNotifier>();
}

#else

#include "platform/notify/freedesktop_notifier.h"

std::unique_ptr<DesktopNotifier> MakeDesktopNotifier() {
    return std::make_unique<FreedesktopNotifier>(QDBusConnection::sessionBus());
}

#endif
