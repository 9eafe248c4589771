#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "platform/serial/serial_port.h"

// Runs `handler` from the event loop of the thread that made it whenever `signal` has
// been given; the handler clears the signal, or it runs again.
class WakeNotifier {
  public:
    WakeNotifier(const WakeSignal& signal, std::function<void()> handler);
    ~WakeNotifier();
    WakeNotifier(const WakeNotifier&) = delete;
    WakeNotifier& operator=(const WakeNotifier&) = delete;

  private:
    std::unique_ptr<QObject> notifier;
};
