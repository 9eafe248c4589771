#pragma once

#include <QObject>
#include <functional>
#include <memory>

// Runs `onEnd` on the main thread when the session asks the program to end from outside
// its window: on Linux SIGTERM (a logout, a shutdown, `kill`), SIGINT (Ctrl+C in a
// terminal) and SIGHUP (the terminal closed); on Windows the session's end (a logoff, a
// shutdown) told to the window, where `onEnd` runs before the message is answered, and
// the console's Ctrl+C and close events when the program has a console. Without it those end the
// process on the spot, and the port, the open files and the analyzer are left as they stood.
class EndSignals {
  public:
    explicit EndSignals(std::function<void()> onEnd);
    ~EndSignals();
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

  private:
    struct Watch;
    std::unique_ptr<Watch> watch;
};
