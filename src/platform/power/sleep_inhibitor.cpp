/*
 * Picks the inhibitor at build time: on Windows a wrapper forwards to an ExecutionStateLock, and
 * elsewhere the login manager's inhibitor runs on the system bus.
 */
#include "platform/power/sleep_inhibitor.h"

#ifdef _WIN32

#include "platform/power/execution_state_win.h"

namespace {

class ExecutionStateInhibitor : public SleepInhibitor {
  public:
    // The reason is not passed on; the lock gives its own fixed one.
    void Hold(const QString&) override { lock.Hold(); }
    void Release() override { lock.Release(); }
    bool Held() const override { return lock.Held(); }

  private:
    ExecutionStateLock lock;
};

}  // namespace

std::unique_ptr<SleepInhibitor> MakeSleepInhibitor() {
    return std::make_unique<ExecutionStateInhibitor>();
}

#else

#include "platform/power/login_manager_inhibitor.h"

std::unique_ptr<SleepInhibitor> MakeSleepInhibitor() {
    return std::make_unique<LoginManagerInhibitor>(QDBusConnection::systemBus());
}

#endif
