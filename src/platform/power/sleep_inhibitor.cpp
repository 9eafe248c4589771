#include "platform/power/sleep_inhibitor.h"

#ifdef _WIN32

#include <windows.h>

namespace {

// Windows keeps the system awake while the thread that asked has the continuous
// "system required" state; the program asks from its main thread only.
class ExecutionStateInhibitor : public SleepInhibitor {
  public:
    ~ExecutionStateInhibitor() override { Release(); }

    void Hold(const QString&) override {
        if (!held)
            held = SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
    }
    void Release() override {
        if (held)
            SetThreadExecutionState(ES_CONTINUOUS);
        held = false;
    }
    bool Held() const override { return held; }

  private:
    bool held = false;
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
