/*
 * Turns the ending signals into a call on the main thread: the handler writes a byte to one end of
 * a socket pair, and a QSocketNotifier on the other end wakes the event loop, drains the pair and
 * runs onEnd. The constructor saves each signal's earlier handling, and the destructor puts it
 * back before closing both ends.
 */
#include "platform/session/end_signals.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <iterator>

namespace {

constexpr int EndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The write end of the pair the handler wakes the main thread through; a signal handler
// can reach nothing but a global.
std::atomic<int> wakeDescriptor{-1};

void OnSignal(int) {
    // write may change errno under the code the signal interrupted.
    int saved = errno;
    char byte = 1;
    int fd = wakeDescriptor.load();
    if (fd >= 0) [[maybe_unused]]
        ssize_t n = write(fd, &byte, 1);
    errno = saved;
}

}  // namespace

struct EndSignals::Watch {
    int pair[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction previous[std::size(EndingSignals)]{};
};

EndSignals::EndSignals(std::function<void()> onEnd) : watch(std::make_unique<Watch>()) {
    // Without the pair nothing is installed, and pair[0] left at -1 tells the destructor so.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, watch->pair) != 0)
        return;
    wakeDescriptor = watch->pair[0];
    watch->notifier = std::make_unique<QSocketNotifier>(watch->pair[1], QSocketNotifier::Read);
    QObject::connect(watch->notifier.get(), &QSocketNotifier::activated,
                     [fd = watch->pair[1], onEnd = std::move(onEnd)] {
                         char bytes[16];
                         // Draining every byte makes signals that came before the loop ran give
                         // one onEnd, and stops the notifier from firing again for them.
                         while (read(fd, bytes, sizeof bytes) > 0) {
                         }
                         onEnd();
                     });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(EndingSignals); ++i)
        sigaction(EndingSignals[i], &action, &watch->previous[i]);
}

EndSignals::~EndSignals() {
    if (watch->pair[0] < 0)
        return;
    for (size_t i = 0; i < std::size(EndingSignals); ++i)
        sigaction(EndingSignals[i], &watch->previous[i], nullptr);
    wakeDescriptor = -1;
    watch->notifier.reset();
    close(watch->pair[0]);
    close(watch->pair[1]);
}
