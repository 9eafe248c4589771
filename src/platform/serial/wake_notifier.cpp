/*
 * Watches a WakeSignal's native handle from the event loop of the thread that builds it, as an
 * event object on Windows and as a descriptor that turns readable elsewhere, and calls the handler
 * each time Qt reports it.
 */
#include "platform/serial/wake_notifier.h"

#ifdef _WIN32
#include <QWinEventNotifier>
#else
#include <QSocketNotifier>
#endif

WakeNotifier::WakeNotifier(const WakeSignal& signal, std::function<void()> handler) {
#ifdef _WIN32
    auto watcher =
        std::make_unique<QWinEventNotifier>(reinterpret_cast<Qt::HANDLE>(signal.Native()));
    QObject::connect(watcher.get(), &QWinEventNotifier::activated, watcher.get(),
                     [handler = std::move(handler)] { handler(); });
#else
    auto watcher = std::make_unique<QSocketNotifier>(signal.Native(), QSocketNotifier::Read);
    QObject::connect(watcher.get(), &QSocketNotifier::activated, watcher.get(),
                     [handler = std::move(handler)] { handler(); });
#endif
    // Kept as a plain QObject, so deleting it ends the watch and the connection, whose context is
    // the watcher.
    notifier = std::move(watcher);
}

WakeNotifier::~WakeNotifier() = default;
