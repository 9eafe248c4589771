#include "platform/session/end_signals.h"

#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>

#include "platform/session/session_end_win.h"

namespace {

// The console's handler runs on a thread of its own; it hands the end over to the main
// thread and gives it time to close, since the process ends as soon as it returns.
std::function<void()>* endAction = nullptr;
std::atomic<bool> ended{false};

BOOL WINAPI OnConsoleEvent(DWORD) {
    if (!endAction)
        return FALSE;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            (*endAction)();
            ended = true;
        },
        Qt::QueuedConnection);
    for (int waited = 0; !ended && waited < 5000; waited += 50)
        Sleep(50);
    return TRUE;
}

// The window's side: the end runs before the session's last message is answered, since
// the process may be ended as soon as it is.
class SessionEndFilter : public QAbstractNativeEventFilter {
  public:
    explicit SessionEndFilter(std::function<void()>& onEnd) : onEnd(onEnd) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        const MSG* msg = static_cast<const MSG*>(message);
        if (type == "windows_generic_MSG" && SessionEndsNow(msg->message, msg->wParam))
            onEnd();
        return false;  // Qt answers the message as it does
    }

  private:
    std::function<void()>& onEnd;
};

}  // namespace

struct EndSignals::Watch {
    std::function<void()> onEnd;
    std::unique_ptr<SessionEndFilter> sessionEnd;
};

EndSignals::EndSignals(std::function<void()> onEnd) : watch(std::make_unique<Watch>()) {
    watch->onEnd = std::move(onEnd);
    endAction = &watch->onEnd;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    watch->sessionEnd = std::make_unique<SessionEndFilter>(watch->onEnd);
    QCoreApplication::instance()->installNativeEventFilter(watch->sessionEnd.get());
}

EndSignals::~EndSignals() {
    QCoreApplication::instance()->removeNativeEventFilter(watch->sessionEnd.get());
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    endAction = nullptr;
}
