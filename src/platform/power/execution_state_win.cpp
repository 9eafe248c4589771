/*
 * Hold tries a system-required power request first and falls back to the thread's continuous
 * execution state only when that fails, recording in means which one it holds so Release undoes
 * just that one and goes back to None.
 */
#include "platform/power/execution_state_win.h"

#include <windows.h>

namespace {

wchar_t Reason[] = L"Идёт цикл разряда/заряда";

// A system-required power request with the reason, or nothing.
HANDLE SetPowerRequest() {
    REASON_CONTEXT context{};
    context.Version = POWER_REQUEST_CONTEXT_VERSION;
    context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
    context.Reason.SimpleReasonString = Reason;
    HANDLE request = PowerCreateRequest(&context);
    // PowerCreateRequest fails with INVALID_HANDLE_VALUE rather than null; null is what Hold reads
    // as no request.
    if (request == INVALID_HANDLE_VALUE)
        return nullptr;
    if (!PowerSetRequest(request, PowerRequestSystemRequired)) {
        CloseHandle(request);
        return nullptr;
    }
    return request;
}

}  // namespace

bool ExecutionStateLock::Hold() {
    if (Held())
        return true;
    if ((request = SetPowerRequest()))
        means = Means::PowerRequest;
    else if (SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0)
        means = Means::ExecutionState;
    return Held();
}

void ExecutionStateLock::Release() {
    if (means == Means::PowerRequest) {
        PowerClearRequest(request, PowerRequestSystemRequired);
        CloseHandle(request);
        request = nullptr;
    } else if (means == Means::ExecutionState) {
        SetThreadExecutionState(ES_CONTINUOUS);
    }
    means = Means::None;
}
