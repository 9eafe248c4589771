#include "platform/session/end_signals.h"

#include <windows.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>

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

}  // namespace

struct EndSignals::Watch {
    std::function<void()> onEnd;
};

EndSignals::EndSignals(std::function<void()> onEnd) : watch(std::make_unique<Watch>()) {
    watch->onEnd = std::move(onEnd);
    endAction = &watch->onEnd;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

EndSignals::~EndSignals() {
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    endAction = nullptr;
}
