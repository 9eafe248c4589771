#pragma once

#include <QString>
#include <memory>

// Keeps the computer from going to sleep while it is held: a machine that suspends in
// the middle of a long job stops the job. Where the system offers no way to do this, or
// refuses, holding it does nothing and the program carries on.
class SleepInhibitor {
  public:
    virtual ~SleepInhibitor() = default;

    // Asks the system to stay awake, giving `why` to whoever asks what keeps it so;
    // nothing happens while it is held or asked already, or after the system refused
    // until the next Release.
    virtual void Hold(const QString& why) = 0;
    virtual void Release() = 0;
    virtual bool Held() const = 0;
};

// The inhibitor of this operating system: the login manager's inhibit lock on Linux,
// the thread execution state on Windows.
std::unique_ptr<SleepInhibitor> MakeSleepInhibitor();
